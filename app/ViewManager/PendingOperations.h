// A note of each call made to an operation whose screens or category have not landed yet.
//
// Several operations the view manager reaches (streaming handlers, account and directory steps, guide and
// Vi Vavid screens, the stream-status routines) belong to screen families that are built separately. Until
// each lands, a small stand-in body stands in its place and notes its call here as one line
// ("Class.operation arguments"), so the flows that reach it can be followed. Each note goes with its
// stand-in. Any thread; the notes are kept in call order.
#pragma once

#include <string>
#include <vector>

namespace NUIPending {
// Notes one call.
void Note(const std::string& call);
// The calls noted so far, oldest first.
std::vector<std::string> Calls();
void Clear();
}  // namespace NUIPending
