#pragma once
// A plain-data value as the safe YAML loader produces it: null, boolean, integer, float, string,
// list, or mapping (entries in file order).

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace murmel {

struct Value;
using List = std::vector<Value>;
using Map = std::vector<std::pair<std::string, Value>>;

struct Value {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> v;
    /// Where the value stands in its file (1-based line), for messages; 0 when it was not read
    /// from one. Not part of the value: equality ignores it.
    std::uint32_t line = 0;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v(b) {}
    Value(std::int64_t i) : v(i) {}
    Value(int i) : v(static_cast<std::int64_t>(i)) {}
    Value(double d) : v(d) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(List l) : v(std::move(l)) {}
    Value(Map m) : v(std::move(m)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(v); }
    bool is_map() const { return std::holds_alternative<Map>(v); }
    bool is_list() const { return std::holds_alternative<List>(v); }
    bool is_string() const { return std::holds_alternative<std::string>(v); }

    /// The entry of a mapping by key, or nullptr when absent or when this is not a mapping.
    const Value* find(const std::string& key) const {
        if (const auto* m = std::get_if<Map>(&v)) {
            for (const auto& [k, val] : *m)
                if (k == key) return &val;
        }
        return nullptr;
    }

    friend bool operator==(const Value& a, const Value& b) { return a.v == b.v; }
};

}  // namespace murmel
