#include "setup_copy.h"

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

bool same_path_text(std::string_view a, std::string_view b) {
    Components left(a), right(b);
    if (left.start() != right.start()) return false;
    while (!left.done() && !right.done())
        if (left.next() != right.next()) return false;
    return left.done() && right.done();
}

}  // namespace quillon
