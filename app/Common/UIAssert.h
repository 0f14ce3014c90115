// Programming errors of the user interface (a caller breaking a rule of a widget or a switch).
//
// A debug build stops at once with the message on the standard error stream, so the fault is found where
// it was made; a release build writes the message to the engine log and goes on (the caller then ignores
// the request as its own comment says).
#pragma once

void UIProgrammingError(const char* message);
