#include "core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/regex.h"
#include <sstream>

namespace quorvil::logging {
namespace {

TEST(LevelFilter, Parse) {
  auto f = LevelFilter::parse("warn,quorvil::kube_svc=debug, quorvil::log_processor = trace");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->default_level, spdlog::level::warn);
  EXPECT_EQ(f->level_for("quorvil::kube_svc"), spdlog::level::debug);
  EXPECT_EQ(f->level_for("quorvil::kube_svc::client"), spdlog::level::debug);
  EXPECT_EQ(f->level_for("quorvil::kube"), spdlog::level::warn);
  EXPECT_EQ(f->level_for("quorvil::log_processor"), spdlog::level::trace);
  EXPECT_EQ(f->level_for("quorvil"), spdlog::level::warn);

  auto nested = LevelFilter::parse("quorvil=error,quorvil::config=info");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->default_level, spdlog::level::info);
  EXPECT_EQ(nested->level_for("quorvil::demo_svc"), spdlog::level::err);
  EXPECT_EQ(nested->level_for("quorvil::config"), spdlog::level::info);

  for (const char* bad : {"", "loud", "x=", "=info", "info,quorvil=loud", ","}) {
    EXPECT_FALSE(LevelFilter::parse(bad)) << bad;
  }
}

TEST(Logging, RecordFormat) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  add_sink(sink);
  QLOG_INFO("quorvil::test_target", "hello {}", 42);
  logger("quorvil::test_target").info("no location");
  QLOG_DEBUG("quorvil::test_target", "filtered out at info");
  remove_sink(sink);

  std::istringstream lines(out.str());
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, third));
  auto shape = Regex::compile(
      R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} [+-]\d\d:\d\d\] INFO \[quorvil::test_target\] tests/core/logging_test\.cpp:\d+: hello 42$)");
  ASSERT_TRUE(shape.ok());
  EXPECT_TRUE(shape->is_match(first)) << first;
  EXPECT_NE(second.find("] INFO [quorvil::test_target] <unnamed>:0: no location"), std::string::npos) << second;
}

}  // namespace
}  // namespace quorvil::logging
