// The only way the program speaks to a person: a modal box titled "Quillon Host" with OK only.
#pragma once
#include <string_view>

namespace quillon {

enum class MessageKind { information, error };

// Returns when the box is closed.
void show_message(std::string_view text, MessageKind kind);

}  // namespace quillon
