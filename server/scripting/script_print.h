// Output of scripts: the VM print function and the text conversion of printr.
#pragma once

#include <string>
#include <string_view>

#include <squirrel.h>

// The print function of every script VM: formats the message and hands the finished text to
// LogPrintSink, so `print` and the error handlers' reports reach the console and server.log.
void ScriptPrintFunction(HSQUIRRELVM vm, const SQChar* format, ...) __attribute__((format(printf, 2, 3)));

// Converts a text from the system's ANSI code page to the console's OEM code page. This platform
// has a single code page, so the text comes back unchanged, whatever its length.
std::string AnsiToOem(std::string_view text);
