// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace UiTesting
{
// True when the display the tests run on ($DISPLAY) offers GLX, so that OpenGL contexts can be
// made on it. Kept out of the tests' own files: the X headers define words like None and Bool.
bool displayOffersGlx();
} // namespace UiTesting
