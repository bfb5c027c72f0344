// SPDX-License-Identifier: GPL-3.0-or-later
#version 410 core
// The grain over the whole frame: the tiling noise texture, square whatever the frame's aspect.
in VertexData
{
    vec2 TexCoord;
} vertexIn;

uniform sampler2D uNoiseTexture;
uniform vec2 uResolution;
uniform float uScale;
uniform float uTransparency;

out vec4 FragColor;

void main()
{
    vec2 where = vec2(vertexIn.TexCoord.x * uResolution.x / uResolution.y, vertexIn.TexCoord.y) * uScale;
    vec4 noise = texture(uNoiseTexture, where);
    FragColor = vec4(noise.rgb, noise.a * uTransparency);
}
