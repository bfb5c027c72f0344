// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// State helpers and the error check of the background's OpenGL layer. Everything here runs on
// the thread that has the framework's OpenGL context current.
namespace Velmo::UI::Rendering
{
// True when one of the framework's OpenGL contexts is current on this thread. Every object of
// the layer asks before it calls OpenGL and does nothing without one; such calls are counted, as
// they mean an object was made or kept outside its context's life.
bool contextIsCurrent();
int callsWithoutContext();

// "GL_INVALID_ENUM" for 1280 and so on; "Unknown error" for a code OpenGL does not name.
const char* glErrorName(std::uint32_t code);
// Reads every pending error and writes one line for each, GL_ERROR 1280: "GL_INVALID_ENUM".
void checkGlError();

void clear(float red, float green, float blue, float alpha, bool colour, bool depth, bool stencil);
void enableBlend();
void disableBlend();
void enableDepthTest();
void disableDepthTest();
void enableStencilTest();
void disableStencilTest();
void enableCullFace();
void enableMultisample();
void setFillMode();
// Blending, scissor, culling, depth, multisampling and stencil off.
void disableAll();
void unbindVertexArray();
} // namespace Velmo::UI::Rendering
