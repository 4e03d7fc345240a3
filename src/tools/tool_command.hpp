#pragma once
// ToolCommand: the launcher owns the type; tools and jobs name it through here.
#include "process/tool_command.hpp"
