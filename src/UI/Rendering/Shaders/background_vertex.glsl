// SPDX-License-Identifier: GPL-3.0-or-later
#version 410
// Shared by the background's three programs: places the mesh and hands on its texture coordinate.
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
layout(location = 3) in vec3 aTangent;

uniform mat4 uViewProjection;
uniform mat4 uModel;

out VertexData
{
    vec2 TexCoord;
} vertexOut;

void main()
{
    vertexOut.TexCoord = aTexCoord;
    gl_Position = uViewProjection * uModel * vec4(aPosition, 1.0);
}
