#pragma once
// What the converter's report about an input says of its first audio stream.
#include <optional>
#include <string_view>

namespace velq {

// The sample rate of the first audio stream in the converter's report on its input (the text the
// duration probe reads): the "{n} Hz" field of the first line that, trimmed, starts with "Stream #"
// and names an Audio stream. Metadata values never count: they stand after a "key :" prefix.
std::optional<unsigned> parse_sample_rate(std::string_view report);

}  // namespace velq
