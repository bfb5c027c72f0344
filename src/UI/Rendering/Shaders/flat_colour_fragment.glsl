// SPDX-License-Identifier: GPL-3.0-or-later
#version 410 core
// One colour at one opacity: the pucks' discs and walls.
in VertexData
{
    vec2 TexCoord;
} vertexIn;

uniform vec3 uColor;
uniform float uTransparency;

out vec4 FragColor;

void main()
{
    FragColor = vec4(uColor, uTransparency);
}
