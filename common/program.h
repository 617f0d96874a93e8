#pragma once

namespace quillon {

// The two programs share most code but differ in a few details.
enum class Program { Client, Console };

} // namespace quillon
