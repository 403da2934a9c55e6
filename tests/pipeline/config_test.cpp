// The settings table and its one check at load: what each key admits, what a key without a value
// reads as, and the message that names the key, the value and what is allowed.
#include "murmel/pipeline/config.h"

#include <set>
#include <string>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murmel/pipeline/service.h"
#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

using K = Config::Key;
using Kind = Config::Kind;
using ::testing::HasSubstr;

Config config_of(const std::string& text) { return Config(parse_yaml(text, "config.yaml")); }

std::string error_of(const std::string& text) {
    try {
        (void)config_of(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ConfigRead, AdmittedValuesAndValuesWithoutOne) {
    struct Case {
        const char* yaml;  ///< one line of config.yaml
        K key;
        Value read;  ///< what the program reads
    };
    const Case cases[] = {
        // Closed sets of text; a key without a value reads as the default.
        {"hotkey: fn_shift", K::hotkey, "fn_shift"},
        {"hotkey: 'right_option'", K::hotkey, "right_option"},
        {"hotkey:", K::hotkey, "right_opt_shift"},
        {"hotkey: ''", K::hotkey, "right_opt_shift"},
        {"upload_format: flac", K::upload_format, "flac"},
        {"upload_format: ~", K::upload_format, "wav"},
        // Flags: the YAML truth words and 0/1; without a value: off.
        {"correction: yes", K::correction, true},
        {"correction: Off", K::correction, false},
        {"correction: 1", K::correction, true},
        {"correction: 0", K::correction, false},
        {"correction:", K::correction, false},
        {"sounds: null", K::sounds, false},
        // Numbers within their ranges, both ends included; without a value: the default.
        {"max_record_seconds: 1", K::max_record_seconds, 1.0},
        {"max_record_seconds: 3600", K::max_record_seconds, 3600.0},
        {"max_record_seconds: 90.5", K::max_record_seconds, 90.5},
        {"max_record_seconds:", K::max_record_seconds, 600.0},
        {"silence_rms: 0", K::silence_rms, 0.0},
        {"silence_rms: 32767", K::silence_rms, 32767.0},
        {"paste_check_ms: 0", K::paste_check_ms, 0.0},
        {"paste_check_ms: 10000", K::paste_check_ms, 10000.0},
        // Free text: the models default when empty; language and proxy are none.
        {"stt_model: my-whisper", K::stt_model, "my-whisper"},
        {"stt_model:", K::stt_model, "whisper-large-v3-turbo"},
        {"llm_model: \"\"", K::llm_model, "llama-3.3-70b-versatile"},
        {"language: en", K::language, "en"},
        {"language:", K::language, nullptr},
        {"language: ''", K::language, nullptr},
        {"proxy: socks5h://u:p@127.0.0.1:1080", K::proxy, "socks5h://u:p@127.0.0.1:1080"},
        {"proxy: ''", K::proxy, nullptr},
        // A text with a test of its own.
        {"api_base: http://127.0.0.1:9/v1", K::api_base, "http://127.0.0.1:9/v1"},
        {"api_base: https://example.com/v1/", K::api_base, "https://example.com/v1/"},
        {"api_base:", K::api_base, GROQ_BASE},
        // A mapping, or none.
        {"paste_keys:", K::paste_keys, nullptr},
        {"paste_keys:\n  kitty: ctrl+shift+v", K::paste_keys, Map{{"kitty", "ctrl+shift+v"}}},
        // A list, or none.
        {"profiles:", K::profiles, nullptr},
        {"profiles:\n  - match: kitty", K::profiles, List{Map{{"match", "kitty"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        const Config read = config_of(c.yaml);
        EXPECT_EQ(read, Config().with(c.key, c.read));
        // Each other key keeps its default.
        for (const auto& e : Config::table())
            if (e.key != c.key) EXPECT_EQ(read.with(e.key, e.fallback), read) << e.name;
    }
}

TEST(ConfigRead, RefusedValuesAreNamedWithWhatIsAllowed) {
    const std::string hotkeys = "right_opt_shift, right_option, fn_shift";
    struct Case {
        const char* yaml;
        std::string message;
    };
    const Case cases[] = {
        // Not one of a closed set (also of the wrong kind).
        {"hotkey: foo", "config.yaml: hotkey: «foo» — допустимо: " + hotkeys},
        {"hotkey: right_alt", "config.yaml: hotkey: «right_alt» — допустимо: " + hotkeys},
        {"hotkey: 5", "config.yaml: hotkey: «5» — допустимо: " + hotkeys},
        {"upload_format: mp3", "config.yaml: upload_format: «mp3» — допустимо: wav, flac"},
        {"upload_format: FLAC", "config.yaml: upload_format: «FLAC» — допустимо: wav, flac"},
        // Out of range.
        {"max_record_seconds: 0", "config.yaml: max_record_seconds: «0» — допустимо от 1 до 3600"},
        {"max_record_seconds: 0.5", "config.yaml: max_record_seconds: «0.5» — допустимо от 1 до 3600"},
        {"max_record_seconds: 3601", "config.yaml: max_record_seconds: «3601» — допустимо от 1 до 3600"},
        {"max_record_seconds: -.inf", "config.yaml: max_record_seconds: «-inf» — допустимо от 1 до 3600"},
        {"paste_check_ms: -5", "config.yaml: paste_check_ms: «-5» — допустимо от 0 до 10000"},
        {"paste_check_ms: 3600000", "config.yaml: paste_check_ms: «3600000» — допустимо от 0 до 10000"},
        {"silence_rms: 40000", "config.yaml: silence_rms: «40000» — допустимо от 0 до 32767"},
        // Of the wrong kind.
        {"max_record_seconds: ten minutes",
         "config.yaml: max_record_seconds: «ten minutes» — допустимо: число от 1 до 3600"},
        {"max_record_seconds: .nan",
         "config.yaml: max_record_seconds: «nan» — допустимо: число от 1 до 3600"},
        {"silence_rms: [1]", "config.yaml: silence_rms: «[1]» — допустимо: число от 0 до 32767"},
        {"correction: maybe", "config.yaml: correction: «maybe» — допустимо: true или false"},
        {"correction: 2", "config.yaml: correction: «2» — допустимо: true или false"},
        {"indicator: 'no'", "config.yaml: indicator: «no» — допустимо: true или false"},
        {"language: [ru]", "config.yaml: language: «[\"ru\"]» — допустимо: текст"},
        {"stt_model: 3", "config.yaml: stt_model: «3» — допустимо: текст"},
        {"proxy: {host: h}", "config.yaml: proxy: «{host: \"h\"}» — допустимо: текст"},
        {"paste_keys: ctrl+v",
         "config.yaml: paste_keys: «ctrl+v» — допустимо: строки «имя: значение» с отступом под ключом"},
        {"profiles: {match: kitty}",
         "config.yaml: profiles: «{match: \"kitty\"}» — допустимо: список, строки «- …» с отступом под ключом"},
        // A text its own test refuses.
        {"api_base: http://api.example.com/v1",
         "config.yaml: api_base: «http://api.example.com/v1» — допустимо: адрес с https:// (http:// — только "
         "для "
         "этого компьютера: localhost, 127.0.0.1, ::1; по сети ключ API ушёл бы открытым текстом)"},
        {"api_base: api.groq.com/openai/v1",
         "config.yaml: api_base: «api.groq.com/openai/v1» — допустимо: адрес с https:// (http:// — только "
         "для "
         "этого компьютера: localhost, 127.0.0.1, ::1; по сети ключ API ушёл бы открытым текстом)"},
        // A text over lines is shown on one.
        {"hotkey: |\n  fn_shift\n  right_option",
         "config.yaml: hotkey: «\"fn_shift\\nright_option\"» — допустимо: " + hotkeys},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.yaml), c.message) << c.yaml;
}

TEST(ConfigRead, EveryRefusedValueIsNamedOnceInTableOrder) {
    const std::string message = error_of(
        "max_record_seconds: 0\n"
        "correction: true\n"
        "upload_format: ogg\n"
        "hotkey: caps_lock\n"
        "unknown_key: 5\n");
    EXPECT_EQ(message,
              "config.yaml: hotkey: «caps_lock» — допустимо: right_opt_shift, right_option, fn_shift\n"
              "config.yaml: max_record_seconds: «0» — допустимо от 1 до 3600\n"
              "config.yaml: upload_format: «ogg» — допустимо: wav, flac");
}

TEST(ConfigRead, TheInMemoryChangeAndTheWriterRefuseTheSame) {
    const Config defaults;
    EXPECT_THROW((void)defaults.with(K::hotkey, "foo"), std::runtime_error);
    EXPECT_THROW((void)defaults.with(K::max_record_seconds, 0), std::runtime_error);
    EXPECT_THROW((void)Config::render(K::upload_format, "ogg"), std::runtime_error);
    EXPECT_THROW((void)Config::render(K::correction, "on or off"), std::runtime_error);
    EXPECT_EQ(Config::render(K::correction, 1), "true");
    EXPECT_EQ(Config::render(K::max_record_seconds, 90.5), "90.5");
    EXPECT_EQ(Config::render(K::hotkey, "fn_shift"), "fn_shift");
    EXPECT_EQ(Config::render(K::hotkey, nullptr), "");  // written without a value: the default
}

TEST(ConfigRead, TheHotkeyIsItsKind) {
    const std::pair<const char*, HotkeyKind> cases[] = {
        {"hotkey: right_opt_shift", HotkeyKind::right_opt_shift},
        {"hotkey: right_option", HotkeyKind::right_option},
        {"hotkey: fn_shift", HotkeyKind::fn_shift},
        {"hotkey:", HotkeyKind::right_opt_shift},
        {"correction: true", HotkeyKind::right_opt_shift},
    };
    for (const auto& [yaml, kind] : cases) {
        EXPECT_EQ(config_of(yaml).hotkey(), kind) << yaml;
        // The file's spelling of the kind reads back as the kind.
        EXPECT_EQ(Config().with(K::hotkey, std::string(Config::hotkey_name(kind))).hotkey(), kind) << yaml;
    }
}

TEST(ConfigTable, EveryKeyOnceWithAnAdmittedDefaultAndADescription) {
    const Config defaults;
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < Config::KEY_COUNT; ++i) {
        const auto& e = Config::table()[i];
        SCOPED_TRACE(std::string(e.name));
        EXPECT_EQ(static_cast<std::size_t>(e.key), i);
        EXPECT_TRUE(names.insert(e.name).second);
        EXPECT_EQ(Config::find(e.name), &e);
        // The default passes the table's own check and reads as itself.
        EXPECT_EQ(Config::read(e.key, e.fallback), e.fallback);
        switch (e.kind) {  // each default reads through its own kind's accessor
            case Kind::flag:
                EXPECT_EQ(defaults.on(e.key), std::get<bool>(e.fallback.v));
                break;
            case Kind::number:
                EXPECT_GE(defaults.number(e.key), 0);
                break;
            case Kind::text:
                (void)defaults.text(e.key);
                break;
            case Kind::mapping:
                EXPECT_TRUE(defaults.mapping(e.key).is_null());
                break;
            case Kind::list:
                EXPECT_TRUE(defaults.list(e.key).is_null());
                break;
        }
        // What each kind may carry.
        EXPECT_TRUE(e.choices.empty() || e.kind == Kind::text);
        EXPECT_TRUE(!e.range || e.kind == Kind::number);
        EXPECT_EQ(e.admits != nullptr, !e.rule.empty());
        EXPECT_TRUE(!e.empty_is_default || e.kind == Kind::text);
        EXPECT_TRUE(!e.empty_is_default || !e.fallback.is_null());
        // One line of English, a sentence.
        EXPECT_FALSE(e.description.empty());
        EXPECT_EQ(e.description.find('\n'), std::string_view::npos);
        EXPECT_TRUE(e.description.ends_with('.'));
    }
    EXPECT_EQ(Config::find("no_such_key"), nullptr);
    EXPECT_THROW((void)defaults.on(K::hotkey), std::logic_error);  // a text read as a flag
    // Every hotkey kind has its name among the admitted ones.
    const auto& hotkeys = Config::entry(K::hotkey).choices;
    for (const HotkeyKind kind :
         {HotkeyKind::right_opt_shift, HotkeyKind::right_option, HotkeyKind::fn_shift})
        EXPECT_THAT(std::vector<std::string_view>(hotkeys.begin(), hotkeys.end()),
                    ::testing::Contains(Config::hotkey_name(kind)));
    EXPECT_EQ(hotkeys.size(), 3u);
}

}  // namespace
}  // namespace murmel
