/*
 * Treats Windows paths purely as text, with backslash and slash both as separators. Components
 * splits a path into the kind of its start and its components, which same_path_text compares pair
 * by pair, while join_path and parent_path edit the text directly without touching the file
 * system.
 */
#include "base/paths.h"

namespace quillon {

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// How a path begins: relative, at a root ("\a"), or as a network or device path ("\\server").
enum class Start { relative, root, double_separator };

// Walks a path one component at a time.
class Components {
public:
    explicit Components(std::string_view path) : rest_(path) {
        const std::size_t before = rest_.size();
        skip_separators();
        const std::size_t leading = before - rest_.size();
        // Counts the separators skipped: none means relative, one a root, two or more a network or
        // device start, so "\\\a" counts the same as "\\a".
        start_ = leading == 0 ? Start::relative : leading == 1 ? Start::root : Start::double_separator;
    }
    Start start() const { return start_; }
    bool done() const { return rest_.empty(); }
    std::string_view next() {
        std::size_t end = 0;
        while (end < rest_.size() && !is_separator(rest_[end]))
            ++end;
        const std::string_view component = rest_.substr(0, end);
        rest_.remove_prefix(end);
        // Skipping the separators after each component makes done() true right after the last one,
        // so a trailing "\" adds no empty component.
        skip_separators();
        return component;
    }

private:
    void skip_separators() {
        while (!rest_.empty() && is_separator(rest_.front()))
            rest_.remove_prefix(1);
    }
    std::string_view rest_;
    Start start_ = Start::relative;
};

}  // namespace

std::string join_path(std::string_view base, std::string_view name) {
    std::string joined(base);
    // A bare "C:" gets no separator: join_path("C:", "x") gives "C:x", which stays relative to
    // that drive's current folder.
    const bool bare_drive = base.size() == 2 && base[1] == ':';
    if (!base.empty() && !is_separator(base.back()) && !bare_drive) joined += '\\';
    joined += name;
    return joined;
}

std::string parent_path(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) return {};
    // "C:\Quillon Host.exe" lives in "C:\", not in the drive-relative "C:".
    if (cut == 2 && path[1] == ':') return std::string(path.substr(0, 3));
    if (cut == 0) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, cut));
}

bool same_path_text(std::string_view a, std::string_view b) {
    Components left(a), right(b);
    if (left.start() != right.start()) return false;
    while (!left.done() && !right.done())
        if (left.next() != right.next()) return false;
    return left.done() && right.done();
}

}  // namespace quillon
