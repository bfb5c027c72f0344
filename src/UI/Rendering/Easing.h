// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace Velmo::UI::Rendering
{
// The curves a puck's movements follow, by number: 0 linear, 1 cubic in, 2 cubic out, 3 cubic
// in-out, 4 elastic in-out, 5 back in-out; any other number moves linearly. t runs from 0 to 1,
// and every curve runs from 0 to 1 with it.
float ease(int easing, float t);
} // namespace Velmo::UI::Rendering
