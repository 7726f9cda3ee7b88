/*
 * Supplies the script runner's path from a build macro.
 */
#include "Platform/AppleScript.h"

namespace platform {

// Const, so externally linked only through the header's extern declaration.
const char* const osascriptPath = COMMANDTAB_OSASCRIPT_PATH;

}  // namespace platform
