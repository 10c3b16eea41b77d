// The settings file belongs to the user, so reading and writing it must give back what a plain
// JSON library would change: repeated keys, number spellings and numbers no double can hold.

#include "pilloscope/hooks/hook_settings_json.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pilloscope {
namespace {

// Far beyond any real settings file, and shallow enough for recursive writing and comparing.
constexpr std::size_t max_depth = 512;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_number_char(char c) {
    return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && is_digit(t[i])) {
            ++i;
        }
        return i > start;
    };
    if (i < t.size() && t[i] == '-') {
        ++i;
    }
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < t.size() && t[i] == '.' && (++i, !digits())) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    return i == t.size();
}

bool overflows_double(std::string_view token) {
    const std::string copy(token);
    return !std::isfinite(std::strtod(copy.c_str(), nullptr));
}

std::string position_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("line {}, column {}", line, offset - line_start + 1);
}

// The number tokens of the text in document order, which is the order in which the parser
// reports them, so the n-th number reported was written as numbers[n]. Outside strings a valid
// text holds only punctuation, literals and numbers, so this needs no full parse.
struct Prescan {
    std::vector<std::string_view> numbers;
    // The text for the parser: numbers beyond a double's range, which it refuses, are replaced
    // by a zero padded to the same length, so every line and column it reports stays true.
    std::string parser_text;
    std::optional<std::string> error;
};

Prescan prescan(std::string_view text) {
    Prescan scan;
    scan.parser_text = text;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth) {
                scan.error = fmt::format("nesting deeper than {} levels at {}", max_depth,
                                         position_of(text, i));
                return scan;
            }
        } else if (c == '}' || c == ']') {
            depth -= depth > 0 ? 1 : 0;
        } else if (c == '-' || is_digit(c)) {
            std::size_t end = i;
            while (end < text.size() && is_number_char(text[end])) {
                ++end;
            }
            const std::string_view token = text.substr(i, end - i);
            scan.numbers.push_back(token);
            if (is_json_number(token) && overflows_double(token)) {
                scan.parser_text.replace(i, token.size(), "0" + std::string(token.size() - 1, ' '));
            }
            i = end - 1;
        }
    }
    return scan;
}

// Builds the value from the parser's events, so that a repeated key keeps its first position
// and its last value, and lookups stay linear in the size of the file.
class Builder {
public:
    explicit Builder(const std::vector<std::string_view>& numbers) : numbers_(numbers) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(as_written(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(as_written(value)); }
    bool number_float(Json::number_float_t value, const std::string&) {
        return place(as_written(value));
    }
    bool string(std::string& value) { return place(std::move(value)); }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        Frame& frame = open_.back();
        auto& members = frame.container->get_ref<Json::object_t&>();
        const auto [at, added] = frame.index.try_emplace(name, members.size());
        if (added) {
            members.emplace_back(std::move(name), nullptr);
        }
        frame.slot = &(members.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        const std::string_view what = error.what();
        const auto tag_end = what.find("] ");
        error_ = what.substr(tag_end == std::string_view::npos ? 0 : tag_end + 2);
        return false;
    }

    [[nodiscard]] Json& root() { return root_; }
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    struct Frame {
        Json* container;
        std::unordered_map<std::string, std::size_t> index;
        Json* slot = nullptr;
    };

    // A number the standard writer would spell differently is kept as its text.
    Json as_written(Json value) {
        if (next_number_ >= numbers_.size()) {
            return value;
        }
        const std::string_view written = numbers_[next_number_++];
        if (dump_compact(value) == written) {
            return value;
        }
        return Json::binary(std::vector<std::uint8_t>(written.begin(), written.end()));
    }

    // Where the next value goes; containers stay put while one of their children is open.
    Json* put(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = open_.back();
        if (frame.container->is_array()) {
            auto& elements = frame.container->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *frame.slot = std::move(value);
        return frame.slot;
    }

    bool place(Json value) {
        put(std::move(value));
        return true;
    }

    bool open(Json container) {
        open_.push_back(Frame{put(std::move(container)), {}, nullptr});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    const std::vector<std::string_view>& numbers_;
    std::size_t next_number_ = 0;
    std::vector<Frame> open_;
    Json root_;
    std::string error_;
};

void print(std::string& out, const Json& value, std::size_t indent) {
    const bool is_object = value.is_object();
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        out.append(bytes.begin(), bytes.end());
        return;
    }
    if (!value.is_structured()) {
        out += dump_compact(value);
        return;
    }
    if (value.empty()) {
        out += is_object ? "{}" : "[]";
        return;
    }
    out += is_object ? "{\n" : "[\n";
    const std::string inner(indent + 2, ' ');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) {
            out += ",\n";
        }
        first = false;
        out += inner;
        if (is_object) {
            out += dump_compact(Json(it.key()));
            out += ": ";
        }
        print(out, it.value(), indent + 2);
    }
    out += '\n';
    out.append(indent, ' ');
    out += is_object ? '}' : ']';
}

} // namespace

std::expected<Json, std::string> parse_settings(std::string_view text) {
    Prescan scan = prescan(text);
    if (scan.error) {
        return std::unexpected(std::move(*scan.error));
    }
    Builder builder(scan.numbers);
    if (!Json::sax_parse(scan.parser_text.begin(), scan.parser_text.end(), &builder)) {
        return std::unexpected(builder.error());
    }
    return std::move(builder.root());
}

std::string print_settings(const Json& value) {
    std::string out;
    print(out, value, 0);
    return out;
}

} // namespace pilloscope
