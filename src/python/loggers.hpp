// The tags the Python side's lines carry, written through the program's one
// logger: "--- Python Init: ... ---" while the environment is prepared,
// "--- Python Manager: ... ---" for the gateway and extensions, "--- Git 工具:
// ... ---" for clones, and "Python Error: ..." for the gateway's error output.
#pragma once

#include "lib/log/log.hpp"

namespace fennlow::python {

inline constexpr log::Logger kInitLog{"Python Init", log::TagStyle::Framed};
inline constexpr log::Logger kInitErrorLog{"Python Init Error", log::TagStyle::Framed};
inline constexpr log::Logger kManagerLog{"Python Manager", log::TagStyle::Framed};
inline constexpr log::Logger kGitLog{"Git 工具", log::TagStyle::Framed};
inline constexpr log::Logger kGatewayErrorLog{"Python Error", log::TagStyle::Leading};

}  // namespace fennlow::python
