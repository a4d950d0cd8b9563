// Index: Accepted and rejected texts, Migration, Separators, Column sets in the settings,
// Loading and saving.
#include "model/config.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <sstream>

#include "core/logging.h"

namespace quorvil {
namespace config_test {

// Ids 00000000-0000-4000-8000-00000000000N, N counting from 1.
class FixedIds {
 public:
  UuidSource source() {
    return [this] { return id(++next_); };
  }
  static Uuid id(int n) {
    Uuid u{};
    u.data[6] = 0x40;
    u.data[8] = 0x80;
    u.data[15] = static_cast<std::uint8_t>(n);
    return u;
  }
  static std::string text(int n) { return uuid_text(id(n)); }

 private:
  int next_ = 0;
};

// Records of the "quorvil::config" target while alive.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    logging::add_sink(sink_);
  }
  ~LogCapture() { logging::remove_sink(sink_); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

const std::string kErrorsPattern = R"(.*(\s|^)((?i)error|fatal|failed(?-i))(\s|$).*)";
const std::string kWarningsPattern = R"(.*(\s|^)((?i)warn(?-i))(\s|$).*)";

// The default settings with searches 1 and 2 and device id 3.
std::string default_text() {
  return "(version:Some(4),saved_searches:["
         "(id:\"" +
         FixedIds::text(1) +
         "\",name:\"Errors\","
         R"(query:".*(\\s|^)((?i)error|fatal|failed(?-i))(\\s|$).*",color:((233,64,64,255)),icon:')"
         "\u23FA',default:true),"
         "(id:\"" +
         FixedIds::text(2) +
         "\",name:\"Warnings\","
         R"(query:".*(\\s|^)((?i)warn(?-i))(\\s|$).*",color:((255,136,68,255)),icon:')"
         "\u23FA',default:false)"
         "],context:None,suppress_version_check:None,theme:Light,custom_column_config:None,"
         "proxy_config:None,device_id:Some(\"" +
         FixedIds::text(3) +
         "\"),"
         "column_separator:Some((separator_type:Space,count:4)),zoom_factor:None)";
}

TEST(DefaultAppConfig, Fields) {
  FixedIds ids;
  AppConfig c = default_app_config(ids.source());
  EXPECT_EQ(c.version, 4);
  ASSERT_EQ(c.saved_searches.size(), 2u);
  EXPECT_EQ(c.theme, QuorvilTheme::Light);
  EXPECT_EQ(c.column_separator, (ColumnSeparatorConfig{SeparatorType::Space, 4}));
  EXPECT_FALSE(c.context || c.suppress_version_check || c.custom_column_config || c.proxy_config ||
               c.device_id || c.zoom_factor);

  const SavedSearch& errors = c.saved_searches[0];
  EXPECT_EQ(errors.name, "Errors");
  EXPECT_EQ(errors.query.pattern(), kErrorsPattern);
  EXPECT_EQ(errors.color, (Rgba{233, 64, 64, 255}));
  EXPECT_EQ(errors.icon, U'\u23FA');
  EXPECT_TRUE(errors.is_default);
  EXPECT_TRUE(errors.query.is_match("connection failed now"));
  const SavedSearch& warnings = c.saved_searches[1];
  EXPECT_EQ(warnings.name, "Warnings");
  EXPECT_EQ(warnings.query.pattern(), kWarningsPattern);
  EXPECT_EQ(warnings.color, (Rgba{255, 136, 68, 255}));
  EXPECT_FALSE(warnings.is_default);
}

TEST(DefaultSavedSearches, NewIdsOnEveryCall) {
  auto a = default_saved_searches();
  auto b = default_saved_searches();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NE(a[i].id, b[i].id);
    EXPECT_EQ(a[i].id.version(), Uuid::version_random_number_based);
    b[i].id = a[i].id;
    EXPECT_EQ(a[i], b[i]);
  }
  EXPECT_NE(a[0].id, a[1].id);
}

TEST(SerializeAppConfig, DefaultsGiveTheExampleTextAndBack) {
  FixedIds ids;
  AppConfig c = default_app_config(ids.source());
  ensure_device_id(c, ids.source());
  auto text = serialize_app_config(c);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, default_text());

  auto back = deserialize_app_config(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(*serialize_app_config(*back), *text);
}

AppConfig full_config() {
  FixedIds ids;
  AppConfig c = default_app_config(ids.source());
  c.saved_searches.push_back(
      SavedSearch{FixedIds::id(9), "quote ' and \" and \\ \u00a0 e\u0301 \U0001F600 \x01",
                  *Regex::compile(R"((?<level>\w+)\s"x")"), Rgba{0, 1, 254, 255}, U'\'', false});
  c.saved_searches.push_back(
      SavedSearch{FixedIds::id(10), "", *Regex::compile(""), Rgba{}, U'\\', true});
  c.context = "ctx\nwith\tcontrol\r";
  c.suppress_version_check = std::set<std::string>{"1.7.0", "2.0.0-beta"};
  c.theme = QuorvilTheme::Dark;
  CustomColumnConfig regex_set = new_column_set();
  regex_set.name = "Level";
  regex_set.regex = R"((?<level>[A-Z]+) (?<msg>.*))";
  regex_set.column_data.push_back(
      CustomColumnData{LogColumn::custom("level"), true, std::nullopt, false, "Level", ""});
  CustomColumnConfig json_set;
  json_set.regex = "";
  json_set.json_fields = std::vector<std::string>{"a.b", "c"};
  json_set.extraction_type = ExtractionType::Json;
  json_set.column_data = {CustomColumnData{LogColumn::custom("a.b"), true, false, true, "A", ""}};
  CustomColumnConfig empty_set;
  c.custom_column_config =
      std::map<std::string, CustomColumnConfig>{{FixedIds::text(20), regex_set},
                                                {FixedIds::text(21), json_set},
                                                {"not-a-uuid key", empty_set}};
  c.proxy_config = ProxyConfig{true, "http://user:pa\"ss@proxy:3128"};
  c.device_id = FixedIds::id(30);
  c.column_separator = ColumnSeparatorConfig{SeparatorType::Semicolon, 255};
  c.zoom_factor = 1.1f;
  c.version = -7;
  return c;
}

TEST(SerializeAppConfig, EveryFieldRoundTrips) {
  const AppConfig c = full_config();
  auto text = serialize_app_config(c);
  ASSERT_TRUE(text.ok());
  auto back = deserialize_app_config(*text);
  ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << *text;
  EXPECT_EQ(*back, c);
  EXPECT_EQ(*serialize_app_config(*back), *text);
}

TEST(SerializeAppConfig, PiecesOfTheForm) {
  AppConfig c = default_app_config(FixedIds().source());
  c.saved_searches.clear();
  struct Case {
    std::function<void(AppConfig&)> change;
    std::string piece;
  };
  const Case cases[] = {
      {[](AppConfig& c) {
         c.proxy_config = ProxyConfig{true, "http://p:1"};
       },
       R"(proxy_config:Some((use_proxy:true,proxy_url:"http://p:1")))"},
      {[](AppConfig& c) { c.zoom_factor = 1.25f; }, "zoom_factor:Some(1.25)"},
      {[](AppConfig& c) { c.zoom_factor = 2.0f; }, "zoom_factor:Some(2.0)"},
      {[](AppConfig& c) { c.zoom_factor = 1.1f; }, "zoom_factor:Some(1.1)"},
      {[](AppConfig& c) { c.zoom_factor = 1e-7f; }, "zoom_factor:Some(0.0000001)"},
      {[](AppConfig& c) { c.context = "it's"; }, R"(context:Some("it\'s"))"},
      {[](AppConfig& c) { c.context = "a\u00a0b"; }, R"(context:Some("a\u{a0}b"))"},
      {[](AppConfig& c) { c.suppress_version_check = std::set<std::string>{}; },
       "suppress_version_check:Some([])"},
      {[](AppConfig& c) { c.custom_column_config.emplace(); }, "custom_column_config:Some({})"},
      {[](AppConfig& c) { c.version.reset(); }, "(version:None,"},
      {[](AppConfig& c) { c.column_separator.reset(); }, "column_separator:None"},
      {[](AppConfig& c) {
         c.saved_searches.push_back(SavedSearch{FixedIds::id(1), "q", *Regex::compile("a"),
                                                Rgba{1, 2, 3, 4}, U'\'', false});
       },
       R"(color:((1,2,3,4)),icon:'\'',default:false))"},
  };
  for (const Case& k : cases) {
    AppConfig copy = c;
    k.change(copy);
    auto text = serialize_app_config(copy);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find(k.piece), std::string::npos) << k.piece << "\n" << *text;
  }
}

TEST(SerializeAppConfig, ColumnSetLayout) {
  AppConfig c = default_app_config(FixedIds().source());
  CustomColumnConfig set = new_column_set();
  set.name = "N";
  set.regex = "P";
  set.column_data = {
      TableColumn::pod().to_column_data(), TableColumn::line(true).to_column_data(),
      CustomColumnData{LogColumn::custom("level"), true, std::nullopt, false, "level", "sample"}};
  c.custom_column_config = std::map<std::string, CustomColumnConfig>{{"K", set}};
  auto text = serialize_app_config(c);
  ASSERT_TRUE(text.ok());
  const std::string expected =
      R"(custom_column_config:Some({"K":(name:"N",regex:"P",)"
      R"(json_fields:None,extraction_type:Regex,version:1,)"
      R"(column_data:[)"
      R"((ty:Custom("Pod"),visible:false,facet:Some(true),is_default:false,name:"Pod"),)"
      R"((ty:Line,visible:true,facet:Some(false),is_default:false,name:"Line"),)"
      R"((ty:Custom("level"),visible:true,facet:None,is_default:false,name:"level")])}),)";
  EXPECT_NE(text->find(expected), std::string::npos) << *text;
  EXPECT_EQ(text->find("sample"), std::string::npos);

  CustomColumnConfig json;
  json.json_fields = std::vector<std::string>{"a", "b.c"};
  json.extraction_type = ExtractionType::Json;
  c.custom_column_config = std::map<std::string, CustomColumnConfig>{{"J", json}};
  EXPECT_NE(
      serialize_app_config(c)->find(R"("J":(name:"",regex:"",json_fields:Some(["a",)"
                                    R"("b.c"]),extraction_type:Json,version:0,column_data:[]))"),
      std::string::npos);
}

// [SECTION] Accepted and rejected texts

const std::string kMinimal = "(saved_searches:[],theme:Dark)";

std::string search_text(const std::string& fields_after_id) {
  return "(saved_searches:[(id:\"" + FixedIds::text(1) + "\"" + fields_after_id + ")],theme:Dark)";
}
const std::string kSearchRest = R"(,name:"n",query:"a+",color:((1,2,3,4)),icon:'x',default:true)";

std::string with_field(const std::string& field) {
  return "(saved_searches:[],theme:Dark," + field + ")";
}

std::string column_set(const std::string& set_fields) {
  return with_field("custom_column_config:Some({\"k\":(" + set_fields + ")})");
}

TEST(DeserializeAppConfig, AcceptedTexts) {
  const std::string accepted[] = {
      kMinimal,
      "AppConfig(saved_searches:[],theme:Dark)",
      "AppConfig /* c */ (saved_searches:[],theme:Dark)",
      "(theme:Dark,saved_searches:[],)",
      "\n  // leading comment\n  ( saved_searches : [ ] , theme : Dark , ) // trailing comment",
      "(/* a /* nested */ comment */saved_searches:[],theme:Dark)/**/",
      with_field("extra:Some([1,(a:\"x\",b:[{}]),Unit,Variant(2)])"),
      with_field("extra:9999999999999999999999999999999999999999"),
      with_field("version:Some( /* c */ 4 , )"),
      with_field("version:Some /* between */ (4)"),
      with_field("version:Some(+4)"),
      with_field("version:Some(0x7fff_ffff)"),
      with_field("version:Some(0o17)"),
      with_field("version:Some(0b101)"),
      with_field("version:Some(-2147483648)"),
      with_field("zoom_factor:Some(1)"),
      with_field("zoom_factor:Some(1.5e0)"),
      with_field("zoom_factor:Some(-inf)"),
      with_field("zoom_factor:Some(+NaN)"),
      with_field("context:Some(r#\"raw \"text\"\"#)"),
      with_field("context:Some(\"multi\nline \\x41 \\u{1F600}\")"),
      with_field("suppress_version_check:Some([\"1.0\",\"1.0\",])"),
      with_field("custom_column_config:Some({})"),
      with_field("proxy_config:Some(ProxyConfig(use_proxy:false,proxy_url:\"\"))"),
      with_field("column_separator:Some(ColumnSeparatorConfig(separator_type:Tab,count:0))"),
      with_field("device_id:Some(\"" + FixedIds::text(1) + "\")"),
      with_field("device_id:Some(\"00000000000040008000000000000001\")"),
      with_field("device_id:Some(\"{00000000-0000-4000-8000-000000000001}\")"),
      with_field("device_id:Some(\"urn:uuid:00000000-0000-4000-8000-000000000001\")"),
      with_field("device_id:Some(\"ABCDEF00-0000-4000-8000-000000000001\")"),
      search_text(kSearchRest),
      "(saved_searches:[SavedSearch(default:true,icon:'\\u{23fa}',color:((1,2,3,4,),),query:"
      "r\"a\\d\",name:\"n\","
      "id:\"" +
          FixedIds::text(1) + "\",),],theme:Dark)",
      column_set("name:\"\",regex:\"\",column_data:[]"),
      column_set("name:\"\",regex:\"(\",column_data:[]"),  // compiled only when applied
      with_field(
          "custom_column_config:Some({\"k\":CustomColumnConfig(name:\"\",regex:\"\",column_data:"
          "[CustomColumnData(ty:Custom(\"a\",),visible:true,is_default:false,name:\"A\",unknown:1)]"
          ")})"),
      "(saved_searches:[],theme:Dark)\u2028\u0085",
  };
  for (const std::string& text : accepted) {
    auto r = deserialize_app_config(text);
    EXPECT_TRUE(r.ok()) << text << "\n" << (r.ok() ? "" : r.error().message());
  }
}

TEST(DeserializeAppConfig, RejectedTexts) {
  const std::string rejected[] = {
      "",
      "   // only a comment",
      "(theme:Dark)",                              // saved_searches missing
      "(saved_searches:[])",                       // theme missing
      "(version:4,saved_searches:[],theme:Dark)",  // no Some(
      "Config(saved_searches:[],theme:Dark)",      // another type name
      "#![enable(implicit_some)]\n(saved_searches:[],theme:Dark)",
      "(saved_searches:[],theme:Dark,theme:Light)",  // repeated field
      "(saved_searches:[],theme:Dark",               // missing )
      "(saved_searches:[,theme:Dark)",               // missing ]
      "(saved_searches[],theme:Dark)",               // missing :
      "(saved_searches:[] theme:Dark)",              // missing ,
      "(saved_searches:[],theme:Dark) x",            // after the record
      "(saved_searches:[],theme:Dark) /* unterminated",
      "(saved_searches:[],theme:Dark) /",
      "(saved_searches:[],theme:dark)",  // names are exact
      "(saved_searches:[],theme:Blue)",
      "(saved_searches:[],theme:\"Dark\")",
      "(saved_searches:None,theme:Dark)",
      "(\"saved_searches\":[],theme:Dark)",
      with_field("version:Some(2147483648)"),
      with_field("version:Some(-2147483649)"),
      with_field("version:Some(4.0)"),
      with_field("version:Some(04)"),
      with_field("version:Some(0x_4)"),
      with_field("version:Some(4i32)"),
      with_field("version:Some(\"4\")"),
      with_field("version:Some"),
      with_field("version:Some()"),
      with_field("context:Some(\"unterminated)"),
      with_field("context:Some(\"bad \\q escape\")"),
      with_field("context:Some(\"\\x80\")"),
      with_field("context:Some(\"\\u{d800}\")"),
      with_field("context:Some(4)"),
      with_field("context:\"bare\""),
      with_field("suppress_version_check:Some({})"),
      with_field("column_separator:Some((separator_type:Space,count:256))"),
      with_field("column_separator:Some((separator_type:Space,count:-1))"),
      with_field("column_separator:Some((separator_type:Space))"),
      with_field("column_separator:Some((separator_type:Dash,count:1))"),
      with_field("column_separator:Some(Separator(separator_type:Space,count:1))"),
      with_field("proxy_config:Some((use_proxy:yes,proxy_url:\"\"))"),
      with_field("proxy_config:Some((use_proxy:true))"),
      with_field("proxy_config:Some(ColumnSeparatorConfig(use_proxy:true,proxy_url:\"\"))"),
      with_field("device_id:Some(\"00000000-0000-4000-8000-00000000001\")"),
      with_field("device_id:Some(\"00000000-0000-4000-8000-0000000000001\")"),
      with_field("device_id:Some(\"000000000000-4000-8000-0000-00000001\")"),
      with_field("device_id:Some(\"g0000000-0000-4000-8000-000000000001\")"),
      with_field("device_id:Some(\"(00000000-0000-4000-8000-000000000001)\")"),
      with_field("device_id:Some(\"{00000000000040008000000000000001}\")"),
      with_field("zoom_factor:Some(0x10)"),
      with_field("zoom_factor:Some(\"1.0\")"),
      search_text(R"(,name:"n",query:"(",color:((1,2,3,4)),icon:'x',default:true)"),
      search_text(R"(,name:"n",query:"a",color:((1,2,3,256)),icon:'x',default:true)"),
      search_text(R"(,name:"n",query:"a",color:((1,2,3)),icon:'x',default:true)"),
      search_text(R"(,name:"n",query:"a",color:(1,2,3,4),icon:'x',default:true)"),
      search_text(R"(,name:"n",query:"a",color:Color((1,2,3,4)),icon:'x',default:true)"),
      search_text(R"(,name:"n",query:"a",color:((1,2,3,4)),icon:'xy',default:true)"),
      search_text(R"(,name:"n",query:"a",color:((1,2,3,4)),icon:"x",default:true)"),
      search_text(R"(,name:"n",query:"a",color:((1,2,3,4)),icon:'x')"),
      search_text(R"(,name:"n",query:"a",color:((1,2,3,4)),icon:'x',default:true,name:"m")"),
      "(saved_searches:[Search(id:\"" + FixedIds::text(1) + "\"" + kSearchRest + ")],theme:Dark)",
      column_set("regex:\"\",column_data:[]"),  // name missing
      column_set("name:\"\",column_data:[]"),   // regex missing
      column_set("name:\"\",regex:\"\""),       // column_data missing
      column_set("name:\"\",regex:\"\",version:65536,column_data:[]"),
      column_set("name:\"\",regex:\"\",version:-1,column_data:[]"),
      column_set("name:\"\",regex:\"\",extraction_type:Xml,column_data:[]"),
      column_set("name:\"\",regex:\"\",json_fields:[\"a\"],column_data:[]"),
      column_set("name:\"\",regex:\"\",name:\"\",column_data:[]"),
      column_set(
          "name:\"\",regex:\"\",column_data:[(ty:Pod,visible:true,is_default:false,name:\"\")]"),
      column_set(
          "name:\"\",regex:\"\",column_data:[(ty:Custom,visible:true,is_default:false,name:\"\")]"),
      column_set("name:\"\",regex:\"\",column_data:[(ty:Custom(),visible:true,is_default:false,"
                 "name:\"\")]"),
      column_set("name:\"\",regex:\"\",column_data:[(ty:Line,is_default:false,name:\"\")]"),
      column_set("name:\"\",regex:\"\",column_data:[(ty:Line,visible:true,facet:true,is_default:"
                 "false,name:\"\")]"),
      with_field("custom_column_config:Some({k:(name:\"\",regex:\"\",column_data:[])})"),
      with_field("custom_column_config:Some({\"k\":Set(name:\"\",regex:\"\",column_data:[])})"),
      "(saved_searches:[],theme:Dark,context:Some(\"\xff\"))",
  };
  for (const std::string& text : rejected) {
    EXPECT_FALSE(deserialize_app_config(text).ok()) << text;
  }
}

TEST(DeserializeAppConfig, OnlyTheTwoRequiredFields) {
  auto c = deserialize_app_config(kMinimal);
  ASSERT_TRUE(c.ok());
  AppConfig expected;
  expected.theme = QuorvilTheme::Dark;
  EXPECT_EQ(*c, expected);
  EXPECT_FALSE(c->version.has_value());
}

TEST(DeserializeAppConfig, UnknownFieldIsDropped) {
  auto with_extra = deserialize_app_config(
      "(saved_searches:[],new_field:Some([\"a\",(b:1)]),theme:Dark,context:Some(\"c\"))");
  auto without = deserialize_app_config("(saved_searches:[],theme:Dark,context:Some(\"c\"))");
  ASSERT_TRUE(with_extra.ok() && without.ok());
  EXPECT_EQ(*with_extra, *without);
}

TEST(DeserializeAppConfig, SpreadOutTextWithCommentsMeansTheSame) {
  FixedIds ids;
  AppConfig c = default_app_config(ids.source());
  c.proxy_config = ProxyConfig{true, "http://proxy:8080"};
  const std::string spread =
      "AppConfig( // the settings\n"
      "  version: Some(4),\n"
      "  saved_searches: [\n"
      "    SavedSearch(\n"
      "      id: \"" +
      FixedIds::text(1) +
      "\",\n"
      "      name: \"Errors\",\n"
      "      query: r\"" +
      kErrorsPattern +
      "\",\n"
      "      color: ((233, 64, 64, 255,),),\n"
      "      icon: '\\u{23fa}',\n"
      "      default: true,\n"
      "    ),\n"
      "    /* the second /* nested */ one */\n"
      "    (id: \"" +
      FixedIds::text(2) + "\", name: \"Warnings\", query: \"" +
      ".*(\\\\s|^)((?i)warn(?-i))(\\\\s|$).*" +
      "\",\n"
      "     color: ((255, 136, 68, 255)), icon: '\u23FA', default: false,),\n"
      "  ],\n"
      "  theme: Light,\n"
      "  proxy_config: Some(ProxyConfig(use_proxy: true, proxy_url: \"http://proxy:8080\",),),\n"
      "  column_separator: Some((separator_type: Space, count: 0x4,)),\n"
      ")\n";
  auto back = deserialize_app_config(spread);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, c);
}

TEST(DeserializeAppConfig, RepeatedMapKeyKeepsTheLaterEntry) {
  auto c = deserialize_app_config(
      with_field("custom_column_config:Some({\"k\":(name:\"first\",regex:\"\",column_data:[]),"
                 "\"k\":(name:\"second\",regex:\"\",column_data:[])})"));
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c->custom_column_config->size(), 1u);
  EXPECT_EQ(c->custom_column_config->at("k").name, "second");
}

TEST(DeserializeAppConfig, ColumnSetDefaultsForMissingFields) {
  auto c =
      deserialize_app_config(column_set("name:\"s\",regex:\"(?<a>.)\",column_data:[(ty:Custom("
                                        "\"a\"),visible:true,is_default:false,name:\"A\")]"));
  ASSERT_TRUE(c.ok());
  const CustomColumnConfig& set = c->custom_column_config->at("k");
  EXPECT_EQ(set.extraction_type, ExtractionType::Regex);
  EXPECT_EQ(set.version, 0);
  EXPECT_FALSE(set.json_fields.has_value());
  EXPECT_FALSE(set.column_data[0].facet.has_value());
  EXPECT_EQ(set.column_data[0].sample_value, "");
  const std::string again = *serialize_app_config(*c);
  EXPECT_NE(again.find("json_fields:None,extraction_type:Regex,version:0,column_data:["),
            std::string::npos);
}

TEST(DeserializeAppConfig, ErrorsCarryLineAndColumn) {
  struct Case {
    std::string text;
    std::string where;
  };
  const Case cases[] = {
      {"(saved_searches:[],\n  theme:Blue)", "line 2, column 9"},
      {"(saved_searches:[])", "line 1, column 19"},  // missing theme, at the ")"
      {"(saved_searches:[],theme:Dark,\n\u00e9\u00e9:1,theme:Dark)",
       "line 2, column 6"},  // the repeated name
      {"(saved_searches:[],theme:Dark)\n\n   x", "line 3, column 4"},
      {"(saved_searches:[],theme:Dark) /* open", "line 1, column 32"},
      {"(saved_searches:[],context:Some(\"abc", "line 1, column 33"},
  };
  for (const Case& c : cases) {
    auto r = deserialize_app_config(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message().rfind(c.where + ": ", 0), 0u) << r.error().message();
  }
}

TEST(DeserializeAppConfig, ErrorsNeverQuoteTheText) {
  const std::string secret = "s3cr3t-password";
  const std::string texts[] = {
      with_field("proxy_config:Some((use_proxy:true,proxy_url:\"http://u:" + secret + "@p\\q\"))"),
      with_field("proxy_config:Some((use_proxy:true,proxy_url:\"http://u:" + secret + "@p\"),x)"),
      with_field("proxy_config:Some((use_proxy:true,proxy_url:\"http://u:" + secret + "@p\",)) " +
                 secret),
      with_field(secret + ":1," + secret + ":2"),
      with_field("theme:" + secret),
      // The engine's own messages quote the pattern; a pattern may hold a secret too.
      search_text(",name:\"n\",query:\"(" + secret + "\",color:((1,2,3,4)),icon:'x',default:true"),
      search_text(",name:\"n\",query:\"(?P<s3cr3t_pw>x)(?P<s3cr3t_pw>y)\","
                  "color:((1,2,3,4)),icon:'x',default:true"),
  };
  for (const std::string& t : texts) {
    auto r = deserialize_app_config(t);
    ASSERT_FALSE(r.ok()) << t;
    EXPECT_EQ(r.error().message().find("s3cr3t"), std::string::npos) << r.error().message();
  }
}

TEST(DeserializeAppConfig, InvalidQuerySaysSoOnce) {
  const auto r = deserialize_app_config(
      search_text(R"(,name:"n",query:"a{2,1}",color:((1,2,3,4)),icon:'x',default:true)"));
  ASSERT_FALSE(r.ok());
  const std::string& m = r.error().message();
  EXPECT_EQ(m.rfind("line 1, column ", 0), 0u) << m;
  EXPECT_NE(m.find(": invalid regular expression"), std::string::npos) << m;
  EXPECT_EQ(m.find("regular expression"), m.rfind("regular expression")) << m;
  EXPECT_EQ(m.find("a{2,1}"), std::string::npos) << m;
}

TEST(DeserializeAppConfig, HostileInputFailsSafely) {
  const std::string texts[] = {
      with_field("extra:" + std::string(100'000, '[') + std::string(100'000, ']')),
      with_field("extra:" + std::string(100'000, '(')),
      [] {
        std::string t = "(saved_searches:[],theme:Dark,extra:";
        for (int i = 0; i < 50'000; ++i) t += "Some(";
        return t + "1" + std::string(50'000, ')') + ")";
      }(),
      "(" + std::string(1'000'000, '{'),
      with_field("version:Some(" + std::string(100'000, '9') + ")"),
      with_field("zoom_factor:Some(1e" + std::string(100'000, '9') + ")") + "x",
      with_field("context:Some(\"" + std::string(100'000, 'a')),
      "/*" + std::string(100'000, '*'),
      "/*/*/*/*/*" + std::string(100'000, ' ') + "*/",
      std::string("(saved_searches:[],theme:Dark,context:Some(\"\xc3\"))"),
      std::string("(saved_searches:[],theme:Dark,context:Some(\"\xed\xbf\xbf\"))"),
      std::string("\xef\xbb\xbf(saved_searches:[],theme:Dark)"),  // a byte-order mark is no blank
  };
  for (const std::string& t : texts)
    EXPECT_FALSE(deserialize_app_config(t).ok()) << t.substr(0, 60);

  // The limit itself: 128 levels in all, the top-level record being the first.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(deserialize_app_config(with_field("extra:" + nested(127))).ok());
  EXPECT_FALSE(deserialize_app_config(with_field("extra:" + nested(128))).ok());
  // Huge numbers in a field this program does not know are skipped, not evaluated.
  EXPECT_TRUE(deserialize_app_config(with_field("extra:" + std::string(100'000, '9'))).ok());
  auto zoom =
      deserialize_app_config(with_field("zoom_factor:Some(1e" + std::string(1'000, '9') + ")"));
  ASSERT_TRUE(zoom.ok());
  EXPECT_TRUE(std::isinf(*zoom->zoom_factor));
}

TEST(DeserializeAppConfig, SetsKeepOneCopy) {
  auto c =
      deserialize_app_config(with_field("suppress_version_check:Some([\"1.0\",\"2.0\",\"1.0\"])"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c->suppress_version_check, (std::set<std::string>{"1.0", "2.0"}));
}

// [SECTION] Migration

SavedSearch search(std::string name, std::string pattern, Rgba color, bool is_default,
                   int id = 50) {
  return SavedSearch{FixedIds::id(id), std::move(name), *Regex::compile(pattern), color, U'x',
                     is_default};
}

TEST(MigrateAppConfig, StepsByStoredVersion) {
  const Rgba other{1, 2, 3, 4};
  const Rgba errors_color{233, 64, 64, 255};
  struct Case {
    std::optional<std::int32_t> version;
    bool colour_taken;
    bool pattern_taken;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {std::nullopt, true, true, {"Updating default searches", "Updating default regex"}},
      {-3, true, true, {"Updating default searches", "Updating default regex"}},
      {std::numeric_limits<std::int32_t>::min(),
       true,
       true,
       {"Updating default searches", "Updating default regex"}},
      {0, true, true, {"Updating default searches", "Updating default regex"}},
      {1, false, true, {"Updating default regex"}},
      {2, false, true, {"Updating default regex"}},
      {3, false, true, {"Updating default regex"}},
      {4, false, false, {}},
      {7, false, false, {}},
  };
  for (const Case& c : cases) {
    AppConfig config;
    config.version = c.version;
    config.saved_searches = {
        search("Errors", "old", other, false, 60), search("errors", "old", other, true, 61),
        search("Mine", "mine", other, true, 62), search("Errors", "dup", other, true, 63)};
    const AppConfig before = config;
    LogCapture log;
    migrate_app_config(config);
    const std::string logged = log.text();

    const std::string label = c.version ? std::to_string(*c.version) : "absent";
    EXPECT_EQ(config.version, 4) << label;
    ASSERT_EQ(config.saved_searches.size(), 4u);
    for (std::size_t i : {std::size_t{0}, std::size_t{3}}) {
      const SavedSearch& s = config.saved_searches[i];
      EXPECT_EQ(s.color, c.colour_taken ? errors_color : other) << label;
      EXPECT_EQ(s.query.pattern(),
                c.pattern_taken ? kErrorsPattern : before.saved_searches[i].query.pattern())
          << label;
      EXPECT_EQ(s.id, before.saved_searches[i].id);
      EXPECT_EQ(s.icon, before.saved_searches[i].icon);
      EXPECT_EQ(s.is_default, before.saved_searches[i].is_default);
    }
    EXPECT_EQ(config.saved_searches[1], before.saved_searches[1]) << "case differs: not built-in";
    EXPECT_EQ(config.saved_searches[2], before.saved_searches[2]);
    for (const std::string& line : c.logged) {
      EXPECT_NE(logged.find("INFO [quorvil::config] "), std::string::npos) << label;
      EXPECT_NE(logged.find(line), std::string::npos) << label << ": " << line;
    }
    if (c.logged.empty()) {
      EXPECT_EQ(logged.find("Updating"), std::string::npos) << label;
    }
    config.version = before.version;
    config.saved_searches = before.saved_searches;
    EXPECT_EQ(config, before) << "nothing else changes";
  }
}

TEST(MigrateAppConfig, EmptyListStaysEmpty) {
  AppConfig config;
  migrate_app_config(config);
  EXPECT_TRUE(config.saved_searches.empty());
  EXPECT_EQ(config.version, 4);
}

// [SECTION] Separators

TEST(Separators, LabelsAndTexts) {
  const std::pair<SeparatorType, const char*> labels[] = {{SeparatorType::Tab, "Tab"},
                                                          {SeparatorType::Space, "Space"},
                                                          {SeparatorType::Comma, "Comma"},
                                                          {SeparatorType::Pipe, "Pipe"},
                                                          {SeparatorType::Semicolon, "Semicolon"}};
  for (auto [type, label] : labels) EXPECT_STREQ(separator_label(type), label);
  EXPECT_EQ(separator_text(SeparatorType::Pipe, 3), "|||");
  EXPECT_EQ(separator_text(SeparatorType::Tab, 0), "");
  EXPECT_EQ(separator_text(SeparatorType::Tab, 2), "\t\t");
  EXPECT_EQ(separator_text(SeparatorType::Space, 4), "    ");
  EXPECT_EQ(separator_text(SeparatorType::Comma, 1), ",");
  EXPECT_EQ(separator_text(SeparatorType::Semicolon, 255), std::string(255, ';'));
}

// [SECTION] Column sets in the settings

TEST(StoreColumnSet, NewSetsGetAUuidKeyEditedSetsKeepTheirs) {
  FixedIds ids;
  AppConfig config;
  CustomColumnConfig a = new_column_set();
  a.name = "same";
  const std::string key_a = store_column_set(config, std::nullopt, a, ids.source());
  EXPECT_EQ(key_a, FixedIds::text(1));
  EXPECT_EQ(key_a.size(), 36u);
  const std::string key_b = store_column_set(config, std::nullopt, a, ids.source());
  EXPECT_NE(key_a, key_b);
  ASSERT_EQ(config.custom_column_config->size(), 2u) << "equal names are both kept";

  CustomColumnConfig edited = a;
  edited.name = "renamed";
  EXPECT_EQ(store_column_set(config, key_a, edited, ids.source()), key_a);
  EXPECT_EQ(config.custom_column_config->size(), 2u);
  EXPECT_EQ(config.custom_column_config->at(key_a).name, "renamed");
  EXPECT_EQ(config.custom_column_config->at(key_b).name, "same");
}

// [SECTION] Loading and saving

TEST(LoadAppConfig, NothingStoredGivesDefaultsWithoutMigration) {
  FixedIds ids;
  LogCapture log;
  LoadedAppConfig none = load_app_config(nullptr, ids.source());
  MemoryKeyValueStore empty;
  LoadedAppConfig from_empty = load_app_config(&empty, ids.source());
  for (const LoadedAppConfig* l : {&none, &from_empty}) {
    EXPECT_EQ(l->config.version, 4);
    EXPECT_EQ(l->config.saved_searches.size(), 2u);
    EXPECT_FALSE(l->kept_under.has_value());
  }
  EXPECT_EQ(log.text().find("Updating"), std::string::npos);
  EXPECT_TRUE(empty.entries().empty());
}

TEST(LoadAppConfig, DecodedSettingsAreMigrated) {
  MemoryKeyValueStore store;
  store.set_string("config", "(saved_searches:[(id:\"" + FixedIds::text(5) +
                                 "\",name:\"Warnings\",query:\"old\",color:((0,0,0,0)),icon:'w',"
                                 "default:true)],theme:Dark)");
  LogCapture log;
  LoadedAppConfig l = load_app_config(&store);
  EXPECT_EQ(l.config.version, 4);
  ASSERT_EQ(l.config.saved_searches.size(), 1u);
  EXPECT_EQ(l.config.saved_searches[0].query.pattern(), kWarningsPattern);
  EXPECT_EQ(l.config.saved_searches[0].color, (Rgba{255, 136, 68, 255}));
  EXPECT_EQ(l.config.saved_searches[0].id, FixedIds::id(5));
  EXPECT_EQ(l.config.theme, QuorvilTheme::Dark);
  EXPECT_NE(log.text().find("Updating default searches"), std::string::npos);
  EXPECT_NE(log.text().find("Updating default regex"), std::string::npos);
}

TEST(LoadAppConfig, UnreadableTextIsKeptAndNotLogged) {
  const std::string secret = "http://admin:hunter2@proxy:3128";
  const std::string stored = with_field("proxy_config:Some((use_proxy:true,proxy_url:\"" + secret +
                                        "\")),theme:Light");  // repeated field
  MemoryKeyValueStore store;
  store.set_string("config", stored);
  const auto now =
      std::chrono::system_clock::from_time_t(1'700'000'000);  // 2023-11-14 22:13:20 UTC

  LogCapture log;
  FixedIds ids;
  LoadedAppConfig l = load_app_config(&store, ids.source(), now);
  EXPECT_EQ(l.config, default_app_config(FixedIds().source()));
  ASSERT_TRUE(l.kept_under.has_value());
  EXPECT_EQ(*l.kept_under, "config.unreadable-2023-11-14T22-13-20Z");
  EXPECT_EQ(store.get_string(*l.kept_under), stored);
  EXPECT_EQ(store.get_string("config"), stored) << "loading itself never overwrites";
  EXPECT_NE(log.text().find("WARN [quorvil::config]"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("line 1, column"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find(*l.kept_under), std::string::npos);
  EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();

  // The next save replaces "config" but the kept copy stays; a second failure
  // in the same second does not overwrite the first copy.
  ASSERT_TRUE(save_app_config(store, l.config));
  EXPECT_EQ(store.get_string(*l.kept_under), stored);
  store.set_string("config", "garbage");
  LoadedAppConfig again = load_app_config(&store, ids.source(), now);
  EXPECT_EQ(*again.kept_under, "config.unreadable-2023-11-14T22-13-20Z-2");
  EXPECT_EQ(store.get_string(*again.kept_under), "garbage");
  EXPECT_EQ(store.get_string(*l.kept_under), stored);
}

TEST(SaveAppConfig, StoresTheTextUnderConfig) {
  FixedIds ids;
  AppConfig c = default_app_config(ids.source());
  ensure_device_id(c, ids.source());
  MemoryKeyValueStore store;
  ASSERT_TRUE(save_app_config(store, c));
  EXPECT_EQ(store.get_string("config"), default_text());
  LoadedAppConfig l = load_app_config(&store);
  EXPECT_EQ(l.config, c);
}

TEST(EnsureDeviceId, FillsOnlyWhenAbsent) {
  FixedIds ids;
  AppConfig c;
  ensure_device_id(c, ids.source());
  EXPECT_EQ(c.device_id, FixedIds::id(1));
  ensure_device_id(c, ids.source());
  EXPECT_EQ(c.device_id, FixedIds::id(1));
}

}  // namespace config_test
}  // namespace quorvil
