#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

/// The header fields of one request or answer, in the order they were added or received.
/// Names compare without regard to ASCII case; a name may occur more than once.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

    /// The first value under `name`, or absent.
    std::optional<std::string> get(std::string_view name) const;
    /// Every value under `name`, in order.
    std::vector<std::string> getAll(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    /// Replaces every field named `name` with one field holding `value`.
    void set(std::string_view name, std::string value);
    /// Adds a field after the existing ones, keeping any earlier field of the same name.
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

    friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;

private:
    std::vector<Field> fields_;
};

/// Compares two header names (or any ASCII texts) without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace tarvo
