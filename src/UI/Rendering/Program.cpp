// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/Program.h"

#include "Core/Log.h"
#include "UI/Rendering/GlState.h"

#include <juce_opengl/juce_opengl.h>

#include <glm/gtc/type_ptr.hpp>

#include <array>

namespace Velmo::UI::Rendering
{
using namespace juce::gl;

namespace
{
// Compiles shader sources, links them into programs and sets their uniforms by name. A program
// builds its two shaders as locals, attaches and links them, and lets them go when its constructor
// ends. Creating, deleting, binding and looking up names first check that a context is current, so
// that an object made without one holds the name 0 and its calls do nothing. A caller must call
// use() before setUniform, because OpenGL writes uniforms to the program in use.
constexpr GLsizei k_maxLogLength = 4096;

GLenum stageOf(ShaderType type)
{
    switch (type)
    {
        case ShaderType::Geometry:
            return GL_GEOMETRY_SHADER;
        case ShaderType::Fragment:
            return GL_FRAGMENT_SHADER;
        case ShaderType::Vertex:
            break;
    }
    return GL_VERTEX_SHADER;
}

std::uint32_t newShaderName(ShaderType type)
{
    return contextIsCurrent() ? glCreateShader(stageOf(type)) : 0;
}

std::uint32_t newProgramName()
{
    return contextIsCurrent() ? glCreateProgram() : 0;
}

// Shader and program logs come from different OpenGL calls of the same shape, so the caller passes
// the reading call in. The array starts zeroed, so it prints as an empty string if the call writes
// nothing.
template <typename ReadLog>
void writeLog(ReadLog readLog)
{
    std::array<GLchar, k_maxLogLength> log{};
    GLsizei length = 0;
    readLog(k_maxLogLength, &length, log.data());
    Core::LogLine() << log.data();
}
} // namespace

Shader::Shader(const char* source, ShaderType type) : RenderResource(newShaderName(type))
{
    if (m_name == 0 || source == nullptr)
        return;
    // With no lengths given, OpenGL reads the source up to its terminating zero.
    glShaderSource(m_name, 1, &source, nullptr);
    glCompileShader(m_name);
    GLint status = GL_FALSE;
    glGetShaderiv(m_name, GL_COMPILE_STATUS, &status);
    m_compiled = status == GL_TRUE;
    if (!m_compiled)
        writeLog([this](GLsizei capacity, GLsizei* length, GLchar* log)
                 { glGetShaderInfoLog(m_name, capacity, length, log); });
}

Shader::~Shader()
{
    if (m_name != 0 && contextIsCurrent())
        glDeleteShader(m_name);
}

Program::Program(const char* vertexSource, const char* fragmentSource) : RenderResource(0)
{
    const Shader fragment(fragmentSource, ShaderType::Fragment);
    const Shader vertex(vertexSource, ShaderType::Vertex);
    // The base was given the name 0, so leaving early here keeps an object whose methods do
    // nothing.
    m_name = newProgramName();
    if (m_name == 0)
        return;
    // A shader that failed to compile is attached all the same: the link then fails and m_linked
    // stays false.
    glAttachShader(m_name, vertex.getId());
    glAttachShader(m_name, fragment.getId());
    glLinkProgram(m_name);
    GLint status = GL_FALSE;
    glGetProgramiv(m_name, GL_LINK_STATUS, &status);
    m_linked = status == GL_TRUE;
    if (!m_linked)
        writeLog([this](GLsizei capacity, GLsizei* length, GLchar* log)
                 { glGetProgramInfoLog(m_name, capacity, length, log); });
    // The program keeps the linked code; the shader objects go with the constructor.
}

Program::~Program()
{
    if (m_name != 0 && contextIsCurrent())
        glDeleteProgram(m_name);
}

void Program::use() const
{
    if (m_name != 0 && contextIsCurrent())
        glUseProgram(m_name);
}

void Program::unuse()
{
    if (contextIsCurrent())
        glUseProgram(0);
}

int Program::locationOf(const std::string& name) const
{
    // The same -1 that OpenGL gives for an unknown name, so setUniform has one failure to test.
    // Location 0 is valid.
    if (!m_linked || !contextIsCurrent())
        return -1;
    return glGetUniformLocation(m_name, name.c_str());
}

bool Program::setUniform(const std::string& name, int value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    glUniform1i(location, value);
    return true;
}

bool Program::setUniform(const std::string& name, float value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    glUniform1f(location, value);
    return true;
}

bool Program::setUniform(const std::string& name, const glm::mat4& value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    // GL_FALSE means no transposing: glm stores matrices by column, as OpenGL reads them.
    glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
    return true;
}

bool Program::setUniform(const std::string& name, const glm::vec2& value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    glUniform2fv(location, 1, glm::value_ptr(value));
    return true;
}

bool Program::setUniform(const std::string& name, const glm::vec3& value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    glUniform3fv(location, 1, glm::value_ptr(value));
    return true;
}
} // namespace Velmo::UI::Rendering
