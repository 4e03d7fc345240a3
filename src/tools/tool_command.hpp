#pragma once
// ToolCommand: the launcher owns the type; tools and jobs name it through here.
#include "platform/sys/tool_command.hpp"
