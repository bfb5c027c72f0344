// SPDX-License-Identifier: GPL-3.0-or-later
#version 410 core
// The surround: clear inside the central circle, fading in over the edge falloff outside it.
in VertexData
{
    vec2 TexCoord;
} vertexIn;

uniform float uAspectRatio;
uniform float uTransparency;
uniform float uRadius;
uniform float uEdgeFalloff;
uniform vec3 uColor;

out vec4 FragColor;

void main()
{
    float dist = distance(vec2(0.5 * uAspectRatio, 0.5), vec2(vertexIn.TexCoord.x * uAspectRatio, vertexIn.TexCoord.y));
    float alpha = dist <= uRadius ? 0.0 : 1.0 - smoothstep(1.0 - uEdgeFalloff, 1.0, uRadius / dist);
    FragColor = vec4(uColor, uTransparency * alpha);
}
