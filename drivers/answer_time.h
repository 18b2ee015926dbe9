#pragma once
// VKAR_ANSWER_SECONDS, the bound on every wait for the remote side: a whole number of seconds
// from 1 to 86400, 60 when it is not set. Checked before anything starts.

#include <optional>
#include <string>
#include <string_view>

namespace drivers {

inline constexpr int kDefaultAnswerSeconds = 60;
inline constexpr int kMostAnswerSeconds = 86400;  // a day

// The seconds the text gives (as the variable's value), or nothing when they are no whole number
// from 1 to 86400 written without a leading zero.
std::optional<int> AnswerSecondsOf(std::string_view text);

// The variable's seconds; a wrong value ends the driver with the reason (me begins it).
int AnswerSeconds(std::string_view me);

// Its values as the usage texts give them: "1 to 86400, default 60".
std::string AnswerSecondsRange();

}  // namespace drivers
