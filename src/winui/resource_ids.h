/* Resource numbers shared by the resource script and the code. */
#pragma once

#define PAMIRO_TOOL_ICON 1
