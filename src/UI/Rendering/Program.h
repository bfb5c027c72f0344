// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/RenderResource.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <string>

namespace Velmo::UI::Rendering
{
enum class ShaderType
{
    Vertex = 0,
    Geometry = 1,
    Fragment = 2
};

// A compiled shader; a failed compile writes its log and leaves a shader that links nothing.
class Shader : public RenderResource
{
public:
    Shader(const char* source, ShaderType type);
    ~Shader() override;

    bool isCompiled() const { return m_compiled; }

private:
    bool m_compiled = false;
};

// A vertex and a fragment shader linked into one program; a failed link writes its log and leaves
// a program that draws nothing and takes no uniforms.
class Program : public RenderResource
{
public:
    Program(const char* vertexSource, const char* fragmentSource);
    ~Program() override;

    bool isLinked() const { return m_linked; }

    void use() const;
    static void unuse();

    // Sets a uniform of the program in use, looked up by name; false, setting nothing, for a name
    // the program does not use.
    bool setUniform(const std::string& name, int value) const;
    bool setUniform(const std::string& name, float value) const;
    bool setUniform(const std::string& name, const glm::mat4& value) const;
    bool setUniform(const std::string& name, const glm::vec2& value) const;
    bool setUniform(const std::string& name, const glm::vec3& value) const;

    void collectNames(GlNames& names) const { names.programs.push_back(m_name); }

private:
    int locationOf(const std::string& name) const;

    bool m_linked = false;
};
} // namespace Velmo::UI::Rendering
