// Certificates made at run time for tests that speak TLS on loopback.
#pragma once

#include <string>
#include <vector>

namespace quorvil::testing {

struct CertKey {
  std::string cert_pem;
  std::string key_pem;
};

// A self-signed certificate authority (P-256 key).
CertKey make_ca(const std::string& common_name);

struct LeafSpec {
  std::string common_name;
  std::string organization;  // becomes the group of a client certificate
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  bool client = false;  // client authentication instead of server authentication
};

// A certificate signed by `ca`, valid from an hour ago for a day.
CertKey make_leaf(const CertKey& ca, const LeafSpec& spec);

// The certificates most tests use, made once per test program.
struct TestPki {
  CertKey ca;            // trusted by the kubeconfigs the tests write
  CertKey server;        // 127.0.0.1 and localhost, signed by ca
  CertKey named_server;  // only the name api.cluster.test, signed by ca
  CertKey client;        // CN test-user, O test-group, signed by ca
  CertKey other_ca;      // an authority nobody trusts
  CertKey rogue_server;  // 127.0.0.1, signed by other_ca

  static const TestPki& shared();
};

}  // namespace quorvil::testing
