// SPDX-License-Identifier: GPL-3.0-or-later
// The background's OpenGL layer on a real context of Mesa's software renderer: what each object
// leaves in OpenGL, read back, its errors, and what it does without a context.
#include "BackgroundOwner.h"
#include "PngEncoder.h"
#include "UI/Rendering/GlState.h"
#include "UI/Rendering/Meshes.h"
#include "UI/Rendering/PngDecoder.h"
#include "UI/Rendering/Program.h"
#include "UI/Rendering/ShaderSources.h"
#include "UI/Rendering/Texture.h"
#include "UiTestSupport.h"

#include "Core/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace
{
using namespace Velmo::UI::Rendering;
using namespace juce::gl;
using UiTesting::CapturedLog;

// One context for the whole suite, on a small window; jobs run on its thread with it current.
class GlHarness
{
public:
    // The context is set up before attachTo, because JUCE takes the pixel format, the required
    // version and the painting mode when it attaches and creates the native context. The canvas is
    // sized and put in its window first, so attaching finds a component that has somewhere to
    // show.
    GlHarness()
    {
        m_canvas.setSize(64, 64);
        m_window = std::make_unique<UiTesting::TestWindow>(m_canvas, 120, 120);
        m_context.setPixelFormat(AnimatedBackground::pixelFormat());
        m_context.setOpenGLVersionRequired(juce::OpenGLContext::openGL4_3);
        // With component painting and continuous repainting both off, the context does not paint
        // the canvas or run a frame loop, so the jobs have the OpenGL state largely to themselves.
        m_context.setComponentPaintingEnabled(false);
        m_context.setContinuousRepainting(false);
        m_context.attachTo(m_canvas);
    }

    // Detaching stops the context's thread while the canvas and the window still exist; the
    // members are destroyed only after this body has run.
    ~GlHarness() { m_context.detach(); }

    // False when the job did not run within ten seconds.
    bool run(const std::function<void()>& job)
    {
        // The flag and the copy of the job are owned jointly with the queued lambda, so both still
        // exist if the lambda runs after run() has given up waiting.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto work = std::make_shared<std::function<void()>>(job);
        // The last argument, false, queues the job and returns at once. Blocking here would stop
        // the message thread, which the loop below keeps dispatching while it waits.
        m_context.executeOnGLThread(
            [done, work](juce::OpenGLContext&)
            {
                (*work)();
                // The flag is set after the job returns, and the atomic store pairs with the load
                // in the waiting loop. Whatever the job wrote to the test's plain locals is
                // therefore visible once run() returns true, without a lock.
                done->store(true);
            },
            false);
        // Each turn dispatches messages for about one millisecond, so 10,000 turns make the ten
        // seconds. The loop must run on the message thread, and it ends early as soon as the flag
        // is set.
        for (int turn = 0; turn < 10'000 && !done->load(); ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        // Read again instead of assuming a timeout, since the job may have finished during the
        // very last turn.
        return done->load();
    }

private:
    juce::Component m_canvas;
    std::unique_ptr<UiTesting::TestWindow> m_window;
    // Declared last, so it is destroyed first, before the window and the canvas it was attached
    // to.
    juce::OpenGLContext m_context;
};

// The tests share one context, so OpenGL state left by one is seen by the next. That is why the
// helpers and the jobs unbind what they bind and put back settings such as the pack alignment and
// the active texture unit.
class GlResources : public ::testing::Test
{
protected:
    // Where the display offers no GLX the harness stays null, and SetUp turns that into a skip for
    // each test.
    static void SetUpTestSuite()
    {
        if (UiTesting::displayOffersGlx())
            s_harness = std::make_unique<GlHarness>();
    }

    static void TearDownTestSuite() { s_harness.reset(); }

    // A skip raised in SetUp keeps the test body from running, so onGl can use s_harness without
    // checking it for null.
    void SetUp() override
    {
        if (s_harness == nullptr)
            GTEST_SKIP() << "the display cannot make an OpenGL context, so nothing was drawn";
    }

    // A failed ASSERT_TRUE returns from this function only, and the test that called it goes on.
    // Results therefore start at values the later checks reject, such as -1 for a number or true
    // for something that must be refused.
    static void onGl(const std::function<void()>& job) { ASSERT_TRUE(s_harness->run(job)) << "the job never ran"; }

    static inline std::unique_ptr<GlHarness> s_harness;
};

// Runs inside a job, with the context current. count must not exceed what the buffer holds: OpenGL
// refuses a read past the end as a whole, and the vertices would then stay zeroed.
std::vector<Vertex> readVertices(VertexArray& array, int count)
{
    std::vector<Vertex> vertices(static_cast<std::size_t>(count));
    array.getVertexBuffer().bind();
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data());
    array.getVertexBuffer().unbind();
    return vertices;
}

// The query goes by target, not by buffer, so target has to be the one that this buffer's type
// binds to. A refused query leaves -1.
GLint bufferParameter(const Buffer& buffer, GLenum target, GLenum parameter)
{
    GLint value = -1;
    buffer.bind();
    glGetBufferParameteriv(target, parameter, &value);
    buffer.unbind();
    return value;
}

// The query reads whatever is bound to target on the active unit, so target must match the
// texture's kind: GL_TEXTURE_2D for a flat one, GL_TEXTURE_2D_MULTISAMPLE for a multisample one.
GLint textureLevelParameter(const Texture& texture, GLenum target, int level, GLenum parameter)
{
    GLint value = -1;
    texture.bind(0);
    glGetTexLevelParameteriv(target, level, parameter, &value);
    texture.unbind();
    return value;
}

// Reads one level back as bytes, bottom row first. channels must be the number of components in
// format, because the vector is sized from it and OpenGL writes without knowing its length.
std::vector<std::uint8_t> readTexture(const Texture& texture, int level, GLenum format, int channels)
{
    // Each level halves the size, rounding down but never below 1: a width of 64 is 1 at level 6,
    // and would still be 1 at level 7.
    const auto width = std::max(1, texture.getWidth() >> level);
    const auto height = std::max(1, texture.getHeight() >> level);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
    texture.bind(0);
    // Rows are packed without padding. At OpenGL's default alignment of 4, a row of 255 RGB texels
    // would take 768 bytes instead of 765 and the read would run past the end of the vector. The
    // default is restored afterwards for other code on this context.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    texture.unbind();
    return pixels;
}

juce::MemoryBlock pngOf(const juce::Image& image)
{
    return Velmo::Artwork::encodePng(image);
}

// Every pixel a colour of its own row and column, opaque.
juce::Image patterned(int width, int height, bool alpha)
{
    // alpha picks only the pixel format; the colours are opaque either way. Red is the column and
    // green the row, so up to 256 x 256 no two pixels match and a flipped or shifted upload shows.
    // Blue wraps at 256: x = 100, y = 50 gives 850, stored as 82. The image is not cleared first
    // because the loops write every pixel.
    juce::Image image(alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>(x), static_cast<juce::uint8>(y),
                                          static_cast<juce::uint8>((x * 7 + y * 3) & 0xff)));
    return image;
}

// The last argument is the sample count, 0 for a flat texture. The defaults cover the common case,
// so a test names only the property it is about.
std::unique_ptr<Texture> flatTexture(int width, int height, TextureChannels channels, bool mipmaps = false,
                                     TextureWrap wrap = TextureWrap::ClampToEdge,
                                     TextureFilter filter = TextureFilter::Linear,
                                     TextureDataType type = TextureDataType::UnsignedByte)
{
    return std::make_unique<Texture>(width, height, TextureKind::Flat, channels, type, wrap, filter, mipmaps, 0);
}

// The meshes live and die inside the job, since their OpenGL names can be made, read and freed
// only with the context current. Plain copies leave the job and are checked on the test's own
// thread.
TEST_F(GlResources, MeshesHoldTheirVerticesInTheOneFormat)
{
    struct Read
    {
        int count;
        GLint bufferSize;
        std::vector<Vertex> vertices;
    };
    Read small, disc, wall, quad;
    std::vector<std::uint32_t> quadIndices(6);
    struct Attribute
    {
        GLint enabled, size, stride, normalised;
        void* offset;
    };
    std::vector<Attribute> attributes;
    // Starts at a value that no buffer name can have, so a query that never ran cannot pass for a
    // match.
    GLint recordedIndexBuffer = -1;
    GLuint quadIndexBuffer = 0;
    onGl(
        [&]
        {
            const auto read = [](RenderObject& mesh)
            {
                auto& array = *mesh.getVertexArray();
                return Read{mesh.getVertexCount(),
                            bufferParameter(array.getVertexBuffer(), GL_ARRAY_BUFFER, GL_BUFFER_SIZE),
                            readVertices(array, mesh.getVertexCount())};
            };
            // Two segments cannot enclose an area; this asks for fewer than the least a circle can
            // have.
            Circle smallCircle(2, 0.5f);
            Circle circle(48, 0.5f);
            HollowCylinder cylinder(48, 0.5f, 1.0f);
            Rectangle rectangle;
            small = read(smallCircle);
            disc = read(circle);
            wall = read(cylinder);
            quad = read(rectangle);
            auto& indexBuffer = *rectangle.getVertexArray()->getIndexBuffer();
            quadIndexBuffer = indexBuffer.getId();
            indexBuffer.bind();
            // Six 32-bit indices make the 24 bytes.
            glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 24, quadIndices.data());
            indexBuffer.unbind();
            // The element array binding is part of the vertex array's own state. The array is
            // bound only after the index buffer has been unbound, since unbinding it while the
            // array was bound would erase the very record that is read next.
            rectangle.getVertexArray()->bind();
            glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &recordedIndexBuffer);
            for (GLuint location = 0; location < 4; ++location)
            {
                Attribute a{};
                glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
                glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
                glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
                glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalised);
                // With a vertex buffer attached, the attribute's pointer is really a byte offset
                // into that buffer, which is why it is later compared as an integer.
                glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &a.offset);
                attributes.push_back(a);
            }
            VertexArray::unbind();
        });

    EXPECT_EQ(small.count, 9) << "fewer than three segments make three";
    // A vertex is 44 bytes: 3 + 3 + 2 + 3 floats of four bytes each. Three segments of three
    // vertices fill 9 * 44 = 396 bytes.
    EXPECT_EQ(small.bufferSize, 9 * 44);
    // The disc is separate triangles without indices, so 48 segments give 48 * 3 = 144 vertices.
    EXPECT_EQ(disc.count, 144);
    EXPECT_EQ(disc.bufferSize, 144 * 44);
    for (std::size_t i = 0; i < disc.vertices.size(); ++i)
    {
        const auto& p = disc.vertices[i].position;
        const auto distance = std::hypot(p[0], p[1]);
        // Each triangle begins at the centre, so indices 0, 3, 6 and so on lie at distance 0, and
        // the other two corners lie on the rim at 0.5.
        EXPECT_NEAR(distance, i % 3 == 0 ? 0.0f : 0.5f, 1e-6f) << "vertex " << i;
        EXPECT_EQ(p[2], 0.0f);
    }
    // Each of the 48 segments of the wall is a rectangle of two triangles: 48 * 2 * 3 = 288
    // vertices.
    EXPECT_EQ(wall.count, 288);
    for (const auto& vertex : wall.vertices)
    {
        EXPECT_NEAR(std::hypot(vertex.position[0], vertex.position[1]), 0.5f, 1e-6f);
        // A height of 1.0 is centred on the origin, so each vertex sits on one of the two rims, at
        // z = -0.5 or z = 0.5.
        EXPECT_EQ(std::abs(vertex.position[2]), 0.5f);
        EXPECT_EQ(vertex.normal[0], 0.0f);
        EXPECT_EQ(vertex.tangent[2], 0.0f);
    }
    ASSERT_EQ(quad.count, 4);
    // Each row is x, y, u, v, going round counter-clockwise from the bottom left. v grows upwards
    // with y, which fits textures that store their bottom row first.
    const float corners[4][4] = {{-0.5f, -0.5f, 0, 0}, {0.5f, -0.5f, 1, 0}, {0.5f, 0.5f, 1, 1}, {-0.5f, 0.5f, 0, 1}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(quad.vertices[i].position[0], corners[i][0]);
        EXPECT_EQ(quad.vertices[i].position[1], corners[i][1]);
        EXPECT_EQ(quad.vertices[i].texCoord[0], corners[i][2]);
        EXPECT_EQ(quad.vertices[i].texCoord[1], corners[i][3]);
    }
    // The two triangles share the diagonal from corner 0 to corner 2, which is how four vertices
    // are enough for six indices.
    EXPECT_EQ(quadIndices, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(recordedIndexBuffer, static_cast<GLint>(quadIndexBuffer)) << "the vertex array keeps its index buffer";

    // One row for each attribute location. Each offset is the one before plus the bytes of the
    // attribute before it: 0, 12, 24, then 24 + 2 * 4 = 32. The last attribute ends at 32 + 12 =
    // 44, which is the stride.
    const struct
    {
        GLint size;
        GLint normalised;
        std::uintptr_t offset;
    } expected[] = {{3, GL_FALSE, 0}, {3, GL_TRUE, 12}, {2, GL_TRUE, 24}, {3, GL_TRUE, 32}};
    ASSERT_EQ(attributes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(attributes[i].enabled, GL_TRUE) << "location " << i;
        EXPECT_EQ(attributes[i].size, expected[i].size) << "location " << i;
        EXPECT_EQ(attributes[i].stride, 44) << "location " << i;
        EXPECT_EQ(attributes[i].normalised, expected[i].normalised) << "location " << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(attributes[i].offset), expected[i].offset) << "location " << i;
    }
}

// Uploads 100 bytes of 1 and then 40 bytes of 2 into the same buffer. The second must overwrite
// only the front and leave the storage at 100 bytes, so the length of the latest upload cannot be
// learned from the capacity.
TEST_F(GlResources, ABufferGrowsOnlyWhenAnUploadIsLarger)
{
    GLint sizeAfterSmaller = -1;
    int capacity = -1;
    std::vector<std::uint8_t> contents(100);
    std::vector<std::pair<GLint, GLint>> usages;
    std::vector<std::pair<GLint, GLuint>> bindings;
    onGl(
        [&]
        {
            Buffer buffer(BufferType::Array);
            std::vector<std::uint8_t> first(100, 1);
            std::vector<std::uint8_t> second(40, 2);
            buffer.upload(first.data(), 100, BufferUsage::StaticDraw);
            buffer.upload(second.data(), 40, BufferUsage::DynamicDraw);
            capacity = buffer.getCapacity();
            sizeAfterSmaller = bufferParameter(buffer, GL_ARRAY_BUFFER, GL_BUFFER_SIZE);
            buffer.bind();
            glGetBufferSubData(GL_ARRAY_BUFFER, 0, 100, contents.data());
            buffer.unbind();

            // Pairs each usage with the OpenGL constant that must be read back for it.
            const std::pair<BufferUsage, GLenum> usageRows[] = {
                {BufferUsage::StaticDraw, GL_STATIC_DRAW},   {BufferUsage::StreamDraw, GL_STREAM_DRAW},
                {BufferUsage::StreamRead, GL_STREAM_READ},   {BufferUsage::DynamicDraw, GL_DYNAMIC_DRAW},
                {BufferUsage::DynamicRead, GL_DYNAMIC_READ}, {BufferUsage::DynamicCopy, GL_DYNAMIC_COPY}};
            for (const auto& [usage, glUsage] : usageRows)
            {
                // A new buffer for each row makes the upload its first allocation, which is when
                // OpenGL records the usage. A buffer that kept its storage could go on reporting
                // an earlier one.
                Buffer used(BufferType::Array);
                used.upload(first.data(), 16, usage);
                usages.emplace_back(bufferParameter(used, GL_ARRAY_BUFFER, GL_BUFFER_USAGE),
                                    static_cast<GLint>(glUsage));
            }
            // Pairs each type with the query for its binding point, so that a buffer bound to the
            // wrong target would read back as a different name.
            const std::pair<BufferType, GLenum> typeRows[] = {
                {BufferType::Array, GL_ARRAY_BUFFER_BINDING},
                {BufferType::ElementArray, GL_ELEMENT_ARRAY_BUFFER_BINDING},
                {BufferType::PixelPack, GL_PIXEL_PACK_BUFFER_BINDING},
                {BufferType::PixelUnpack, GL_PIXEL_UNPACK_BUFFER_BINDING}};
            // The element array binding belongs to a vertex array.
            VertexArray array(false);
            array.bind();
            for (const auto& [type, binding] : typeRows)
            {
                Buffer typed(type);
                typed.bind();
                GLint bound = 0;
                glGetIntegerv(binding, &bound);
                typed.unbind();
                GLint unbound = -1;
                glGetIntegerv(binding, &unbound);
                // The buffer is gone after this turn of the loop, so its name is folded in here: a
                // difference of 0 means that the buffer itself was bound. The second number is
                // what unbind left behind, which must be 0.
                bindings.emplace_back(bound - static_cast<GLint>(typed.getId()), static_cast<GLuint>(unbound));
            }
            VertexArray::unbind();
        });
    EXPECT_EQ(capacity, 100);
    EXPECT_EQ(sizeAfterSmaller, 100) << "the storage was kept";
    for (std::size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(contents[i], i < 40 ? 2 : 1) << "byte " << i;
    for (const auto& [read, expected] : usages)
        EXPECT_EQ(read, expected);
    ASSERT_EQ(bindings.size(), 4u);
    for (const auto& [difference, unbound] : bindings)
    {
        EXPECT_EQ(difference, 0) << "bound to its type's target";
        EXPECT_EQ(unbound, 0u);
    }
}

// Image rows run from the top and OpenGL's from the bottom, so texture row r must hold image row
// height - 1 - r. The test also checks that a refused upload leaves the texture as it was.
TEST_F(GlResources, APngArrivesBottomRowFirstAndOnlyAtTheTexturesSize)
{
    const auto rgbaImage = patterned(256, 256, true);
    const auto rgba = pngOf(rgbaImage);
    const auto small = pngOf(patterned(128, 128, true));
    // 255 pixels of three bytes: rows of 765 bytes, which 4-byte rows would read skewed.
    const auto oddImage = patterned(255, 5, false);
    const auto odd = pngOf(oddImage);
    std::vector<std::uint8_t> uploaded, untouched, oddPixels, oddMadeFromImage;
    bool smallTaken = true;
    bool garbageTaken = true;
    onGl(
        [&]
        {
            auto texture = flatTexture(256, 256, TextureChannels::Rgba);
            texture->uploadFromMemory(static_cast<const unsigned char*>(rgba.getData()),
                                      static_cast<int>(rgba.getSize()));
            uploaded = readTexture(*texture, 0, GL_RGBA, 4);
            // Receives only uploads that must be refused. It starts out zeroed, so a single byte
            // written by either attempt would show when it is read back.
            auto other = flatTexture(256, 256, TextureChannels::Rgba);
            smallTaken = other->uploadFromMemory(static_cast<const unsigned char*>(small.getData()),
                                                 static_cast<int>(small.getSize()));
            const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
            garbageTaken = other->uploadFromMemory(garbage, static_cast<int>(sizeof(garbage)));
            untouched = readTexture(*other, 0, GL_RGBA, 4);
            auto oddTexture = flatTexture(255, 5, TextureChannels::Rgb);
            oddTexture->uploadFromMemory(static_cast<const unsigned char*>(odd.getData()),
                                         static_cast<int>(odd.getSize()));
            oddPixels = readTexture(*oddTexture, 0, GL_RGB, 3);
            // The same PNG by the other route: decoded first and then given to the constructor
            // that takes an image. Both routes must leave identical texels.
            const Texture oddFromImage(decodePng(odd.getData(), static_cast<int>(odd.getSize()), true),
                                       TextureWrap::ClampToEdge, TextureFilter::Linear, false);
            oddMadeFromImage = readTexture(oddFromImage, 0, GL_RGB, 3);
        });

    ASSERT_EQ(uploaded.size(), 256u * 256u * 4u);
    // 51 and 17 both divide 255, so the samples include the first and last row and column, where a
    // flip or an offset by one shows. Texture row 51 is compared with image row 204.
    for (int row = 0; row < 256; row += 51)
    {
        for (int x = 0; x < 256; x += 17)
        {
            const auto expected = rgbaImage.getPixelAt(x, 255 - row);
            const auto* texel = &uploaded[static_cast<std::size_t>((row * 256 + x) * 4)];
            EXPECT_EQ(juce::Colour(texel[0], texel[1], texel[2], texel[3]), expected) << x << ", " << row;
        }
    }
    EXPECT_FALSE(smallTaken);
    EXPECT_FALSE(garbageTaken);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](auto byte) { return byte == 0; }));
    ASSERT_EQ(oddPixels.size(), 255u * 5u * 3u);
    // Mismatches are counted rather than expected one by one, since a skewed upload could
    // otherwise report up to 255 * 5 = 1275 failures.
    int wrong = 0;
    for (int row = 0; row < 5; ++row)
    {
        for (int x = 0; x < 255; ++x)
        {
            const auto expected = oddImage.getPixelAt(x, 4 - row);
            const auto* texel = &oddPixels[static_cast<std::size_t>((row * 255 + x) * 3)];
            wrong += juce::Colour(texel[0], texel[1], texel[2]) != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "texels of the 255-wide image arrived elsewhere";
    EXPECT_EQ(oddMadeFromImage, oddPixels) << "made from the image as uploaded";
}

// Halving 64 six times gives 1, so level 6 is the last. White averages to white under any
// reduction, so the expected texel does not depend on how the levels are computed.
TEST_F(GlResources, AMipmappedTextureFillsEveryLevel)
{
    juce::Image white(juce::Image::RGB, 64, 64, false, juce::SoftwareImageType());
    white.clear(white.getBounds(), juce::Colours::white);
    const auto png = pngOf(white);
    std::vector<std::uint8_t> smallest, zeroed, madeFromImage;
    onGl(
        [&]
        {
            auto texture = flatTexture(64, 64, TextureChannels::Rgb, true);
            // Read before anything is uploaded: the smallest level already has storage and is
            // zeroed, so the white found later can come only from the upload.
            zeroed = readTexture(*texture, 6, GL_RGB, 3);
            texture->uploadFromMemory(static_cast<const unsigned char*>(png.getData()),
                                      static_cast<int>(png.getSize()));
            smallest = readTexture(*texture, 6, GL_RGB, 3);
            const Texture fromImage(decodePng(png.getData(), static_cast<int>(png.getSize()), true),
                                    TextureWrap::ClampToEdge, TextureFilter::Linear, true);
            madeFromImage = readTexture(fromImage, 6, GL_RGB, 3);
        });
    EXPECT_EQ(zeroed, (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(smallest, (std::vector<std::uint8_t>{255, 255, 255})) << "the 1 x 1 level was never made";
    EXPECT_EQ(madeFromImage, (std::vector<std::uint8_t>{255, 255, 255})) << "the 1 x 1 level was never made";
}

TEST_F(GlResources, TexturesTakeTheirFormatWrapFilterAndSamples)
{
    struct Made
    {
        GLint internalFormat, wrapS, wrapT, minFilter, magFilter;
    };
    // Each pair of channels and data type must give a sized format, eight bits per channel for
    // bytes and 32 for floats, and not one that the driver chose.
    const struct
    {
        TextureChannels channels;
        TextureDataType type;
        GLenum internalFormat;
    } formats[] = {
        {TextureChannels::Red, TextureDataType::UnsignedByte, GL_R8},
        {TextureChannels::RedGreen, TextureDataType::UnsignedByte, GL_RG8},
        {TextureChannels::Rgb, TextureDataType::UnsignedByte, GL_RGB8},
        {TextureChannels::Rgba, TextureDataType::UnsignedByte, GL_RGBA8},
        {TextureChannels::Red, TextureDataType::Float, GL_R32F},
        {TextureChannels::RedGreen, TextureDataType::Float, GL_RG32F},
        {TextureChannels::Rgb, TextureDataType::Float, GL_RGB32F},
        {TextureChannels::Rgba, TextureDataType::Float, GL_RGBA32F},
    };
    const struct
    {
        TextureWrap wrap;
        GLenum mode; // GL_REPEAT when unset: OpenGL's own default
    } wraps[] = {{TextureWrap::Unset, GL_REPEAT},
                 {TextureWrap::ClampToEdge, GL_CLAMP_TO_EDGE},
                 {TextureWrap::Repeat, GL_REPEAT},
                 {TextureWrap::MirroredRepeat, GL_MIRRORED_REPEAT}};
    // Mipmaps change only the minifying filter, because OpenGL has no mipmapped mode for
    // magnifying. Each filter is therefore tried with and without them, while mag stays the same.
    const struct
    {
        TextureFilter filter;
        bool mipmaps;
        GLenum min, mag; // OpenGL's defaults when unset
    } filters[] = {{TextureFilter::Unset, false, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
                   {TextureFilter::Nearest, false, GL_NEAREST, GL_NEAREST},
                   {TextureFilter::Nearest, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
                   {TextureFilter::Linear, false, GL_LINEAR, GL_LINEAR},
                   {TextureFilter::Linear, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}};
    std::vector<GLint> internalFormats, wrapModes;
    std::vector<std::pair<GLint, GLint>> filterModes;
    std::vector<float> floats;
    GLint samples = -1, multisampleFormat = -1, activeUnit = -1, boundName = -1;
    GLuint name = 0;
    bool multisampleTookPixels = true;
    const auto png = pngOf(patterned(8, 8, true));
    onGl(
        [&]
        {
            for (const auto& f : formats)
            {
                auto texture = flatTexture(4, 4, f.channels, false, TextureWrap::Unset, TextureFilter::Unset, f.type);
                internalFormats.push_back(
                    textureLevelParameter(*texture, GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT));
            }
            const auto parameter = [](const Texture& texture, GLenum which)
            {
                GLint value = -1;
                texture.bind(0);
                glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
                texture.unbind();
                return value;
            };
            for (const auto& w : wraps)
            {
                auto texture = flatTexture(4, 4, TextureChannels::Rgba, false, w.wrap);
                // S and T are pushed one after the other, so entries 2n and 2n + 1 both belong to
                // row n of the table. The check below finds the row again as i / 2.
                wrapModes.push_back(parameter(*texture, GL_TEXTURE_WRAP_S));
                wrapModes.push_back(parameter(*texture, GL_TEXTURE_WRAP_T));
            }
            for (const auto& f : filters)
            {
                auto texture = flatTexture(4, 4, TextureChannels::Rgba, f.mipmaps, TextureWrap::Unset, f.filter);
                filterModes.emplace_back(parameter(*texture, GL_TEXTURE_MIN_FILTER),
                                         parameter(*texture, GL_TEXTURE_MAG_FILTER));
            }
            auto floating = flatTexture(2, 2, TextureChannels::Rgba, false, TextureWrap::Unset, TextureFilter::Unset,
                                        TextureDataType::Float);
            // Sixteen floats are 2 x 2 texels of four channels. Filling them with -1 first means a
            // zero can come only from the texture.
            floats.assign(16, -1.0f);
            floating->bind(0);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, floats.data());
            floating->unbind();

            Texture multisample(8, 8, TextureKind::Multisample, TextureChannels::Rgba, TextureDataType::UnsignedByte,
                                TextureWrap::Repeat, TextureFilter::Linear, false, 4);
            samples = textureLevelParameter(multisample, GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES);
            multisampleFormat =
                textureLevelParameter(multisample, GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_INTERNAL_FORMAT);
            // OpenGL offers no way to copy client pixels into a multisample texture, so the upload
            // must report failure even though the PNG is valid and of the right size.
            multisampleTookPixels = multisample.uploadFromMemory(static_cast<const unsigned char*>(png.getData()),
                                                                 static_cast<int>(png.getSize()));

            auto bound = flatTexture(4, 4, TextureChannels::Rgba);
            name = bound->getId();
            // Binding to unit 3 must also make that unit active. Both queries come before unbind,
            // as GL_TEXTURE_BINDING_2D answers for the active unit.
            bound->bind(3);
            glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundName);
            bound->unbind();
            // The active unit outlives the texture, so unit 0 is selected again for the tests that
            // follow on this context.
            glActiveTexture(GL_TEXTURE0);
        });
    ASSERT_EQ(internalFormats.size(), std::size(formats));
    for (std::size_t i = 0; i < std::size(formats); ++i)
        EXPECT_EQ(internalFormats[i], static_cast<GLint>(formats[i].internalFormat)) << "format " << i;
    ASSERT_EQ(wrapModes.size(), 2 * std::size(wraps));
    for (std::size_t i = 0; i < wrapModes.size(); ++i)
        EXPECT_EQ(wrapModes[i], static_cast<GLint>(wraps[i / 2].mode)) << "wrap " << i / 2;
    ASSERT_EQ(filterModes.size(), std::size(filters));
    for (std::size_t i = 0; i < std::size(filters); ++i)
    {
        EXPECT_EQ(filterModes[i].first, static_cast<GLint>(filters[i].min)) << "filter " << i;
        EXPECT_EQ(filterModes[i].second, static_cast<GLint>(filters[i].mag)) << "filter " << i;
    }
    EXPECT_EQ(floats, std::vector<float>(16, 0.0f)) << "a float texture starts zeroed";
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(multisampleFormat, static_cast<GLint>(GL_RGBA8));
    EXPECT_FALSE(multisampleTookPixels);
    EXPECT_EQ(activeUnit, static_cast<GLint>(GL_TEXTURE3));
    EXPECT_EQ(boundName, static_cast<GLint>(name));
}

// Values are read back with glGetUniform from the linked program, so the test sees what the driver
// stored and not just what setUniform returned.
TEST_F(GlResources, UniformsArriveAndUnusedNamesAreRefused)
{
    namespace Shaders = ShaderSources;
    bool linked = false, unused = true, brokenLinked = true, brokenSet = true;
    bool set[5] = {};
    GLint sampler = -1;
    GLfloat transparency = -1.0f, resolution[2] = {}, colour[3] = {}, model[16] = {};
    std::string log;
    onGl(
        [&]
        {
            Program noise(Shaders::get(Shaders::k_sharedVertex).toRawUTF8(),
                          Shaders::get(Shaders::k_noiseFragment).toRawUTF8());
            linked = noise.isLinked();
            // OpenGL's glUniform calls write to the program in use, so use() comes before the
            // uniforms are set.
            noise.use();
            // A sampler uniform holds the number of a texture unit, not the name of a texture, so
            // it is set as a plain integer.
            set[0] = noise.setUniform("uNoiseTexture", 3);
            set[1] = noise.setUniform("uTransparency", 0.25f);
            set[2] = noise.setUniform("uResolution", glm::vec2(640.0f, 480.0f));
            auto matrix = glm::mat4(1.0f);
            // glm indexes the column first, so this is the x translation in column 3, row 0. In
            // the flat array read back it is element 3 * 4 + 0 = 12; a transposed matrix would
            // have it at element 3.
            matrix[3][0] = 7.0f;
            set[3] = noise.setUniform("uModel", matrix);
            unused = noise.setUniform("uColor", glm::vec3(1.0f, 0.5f, 0.25f));
            glGetUniformiv(noise.getId(), glGetUniformLocation(noise.getId(), "uNoiseTexture"), &sampler);
            glGetUniformfv(noise.getId(), glGetUniformLocation(noise.getId(), "uTransparency"), &transparency);
            glGetUniformfv(noise.getId(), glGetUniformLocation(noise.getId(), "uResolution"), resolution);
            glGetUniformfv(noise.getId(), glGetUniformLocation(noise.getId(), "uModel"), model);
            Program::unuse();

            Program flat(Shaders::get(Shaders::k_sharedVertex).toRawUTF8(),
                         Shaders::get(Shaders::k_flatColourFragment).toRawUTF8());
            flat.use();
            set[4] = flat.setUniform("uColor", glm::vec3(1.0f, 0.5f, 0.25f));
            glGetUniformfv(flat.getId(), glGetUniformLocation(flat.getId(), "uColor"), colour);
            Program::unuse();

            // The capture must exist before the program is built, because the compiler's message
            // is logged during construction.
            const CapturedLog captured;
            // The shader uses an undeclared identifier, so it cannot compile, and the compiler's
            // message has to mention that word. The later check looks for it in the log.
            Program broken("#version 410\nvoid main() { gl_Position = nothing; }\n",
                           Shaders::get(Shaders::k_flatColourFragment).toRawUTF8());
            brokenLinked = broken.isLinked();
            brokenSet = broken.setUniform("uColor", glm::vec3(1.0f));
            log = captured.text();
            // Reads out any OpenGL error that is still pending, so that it is not blamed on a
            // later test. The log was copied before this, so a line written here does not end up
            // in it.
            checkGlError();
        });
    EXPECT_TRUE(linked);
    for (const auto s : set)
        EXPECT_TRUE(s);
    EXPECT_FALSE(unused) << "the noise program has no uColor";
    EXPECT_EQ(sampler, 3);
    EXPECT_EQ(transparency, 0.25f);
    EXPECT_EQ(resolution[0], 640.0f);
    EXPECT_EQ(resolution[1], 480.0f);
    EXPECT_EQ(model[12], 7.0f) << "column-major, not transposed";
    EXPECT_EQ(model[0], 1.0f);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(colour[2], 0.25f);
    EXPECT_FALSE(brokenLinked);
    EXPECT_FALSE(brokenSet);
    EXPECT_NE(log.find("nothing"), std::string::npos) << "the compiler's log names the fault: " << log;
}

TEST_F(GlResources, EachErrorIsWrittenAsOneLineWithItsName)
{
    std::string invalidEnum, invalidValue, clean;
    onGl(
        [&]
        {
            // Mesa keeps only the first error until it is read, so one fault per check.
            {
                // Each block has its own capture, which ends with the block, so one fault's line
                // cannot appear in the next one's text.
                const CapturedLog captured;
                // This number is no capability that can be enabled, so OpenGL answers
                // GL_INVALID_ENUM, which is 1280.
                glEnable(0x1234);
                checkGlError();
                invalidEnum = captured.text();
            }
            {
                const CapturedLog captured;
                // A negative width or height is GL_INVALID_VALUE, 1281, and leaves the viewport as
                // it was.
                glViewport(0, 0, -1, -1);
                checkGlError();
                invalidValue = captured.text();
            }
            {
                const CapturedLog captured;
                // No fault precedes this check. An empty log shows both that silence is the normal
                // case and that the check before it consumed its error.
                checkGlError();
                clean = captured.text();
            }
        });
    EXPECT_EQ(invalidEnum, "GL_ERROR 1280: \"GL_INVALID_ENUM\"\n");
    EXPECT_EQ(invalidValue, "GL_ERROR 1281: \"GL_INVALID_VALUE\"\n");
    EXPECT_EQ(clean, "");

    // The names are also checked directly, since errors such as running out of memory cannot be
    // provoked at will. 9999 stands for any code without a name and must get the fallback text
    // instead of null.
    const std::pair<std::uint32_t, const char*> names[] = {
        {0, "GL_NO_ERROR"},         {1280, "GL_INVALID_ENUM"},
        {1281, "GL_INVALID_VALUE"}, {1282, "GL_INVALID_OPERATION"},
        {1285, "GL_OUT_OF_MEMORY"}, {1286, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {9999, "Unknown error"}};
    for (const auto& [code, name] : names)
        EXPECT_STREQ(glErrorName(code), name) << code;
}

TEST_F(GlResources, TheStateHelpersLeaveWhatTheySay)
{
    GLint blendSource = -1, blendDestination = -1, polygonMode[2] = {}, vertexArray = -1;
    std::vector<GLboolean> onAfterEnable, onAfterDisableAll;
    GLfloat clearColour[4] = {};
    // Both loops in the job query these in the same order, so each result vector has one entry for
    // each capability.
    const GLenum capabilities[] = {GL_BLEND,      GL_SCISSOR_TEST, GL_CULL_FACE,
                                   GL_DEPTH_TEST, GL_MULTISAMPLE,  GL_STENCIL_TEST};
    onGl(
        [&]
        {
            clear(0.25f, 0.5f, 0.75f, 1.0f, true, true, true);
            glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
            enableBlend();
            glGetIntegerv(GL_BLEND_SRC_RGB, &blendSource);
            glGetIntegerv(GL_BLEND_DST_RGB, &blendDestination);
            // Switched on directly so that disableAll has a scissor test to switch off.
            glEnable(GL_SCISSOR_TEST);
            enableCullFace();
            enableDepthTest();
            enableMultisample();
            enableStencilTest();
            // Recorded before disableAll, so the zeros found afterwards prove a change and not
            // just OpenGL's initial state.
            for (const auto capability : capabilities)
                onAfterEnable.push_back(glIsEnabled(capability));
            disableAll();
            for (const auto capability : capabilities)
                onAfterDisableAll.push_back(glIsEnabled(capability));
            // Filled polygons are OpenGL's default, so lines are set first; otherwise the check
            // would pass even if setFillMode did nothing.
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            setFillMode();
            // The query may write two values, one for front faces and one for back faces, so it
            // needs an array of two.
            glGetIntegerv(GL_POLYGON_MODE, polygonMode);
            // Something has to be bound first, or a binding of 0 would say nothing about
            // unbindVertexArray.
            VertexArray array(false);
            array.bind();
            unbindVertexArray();
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        });
    EXPECT_EQ(clearColour[2], 0.75f);
    EXPECT_EQ(blendSource, static_cast<GLint>(GL_SRC_ALPHA));
    EXPECT_EQ(blendDestination, static_cast<GLint>(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(onAfterEnable, std::vector<GLboolean>(6, GL_TRUE));
    EXPECT_EQ(onAfterDisableAll, std::vector<GLboolean>(6, GL_FALSE));
    EXPECT_EQ(polygonMode[0], static_cast<GLint>(GL_FILL));
    EXPECT_EQ(vertexArray, 0);
}

// Made where no context is current (the test's own thread), an object holds no name and calls
// nothing; each such call is counted.
TEST(GlResourcesWithoutContext, MakeNoNamesAndCountTheCalls)
{
    // A context is current for one thread at a time, so the suite's context on its own thread does
    // not count here. If one were current, the objects below would be real and the test would
    // prove nothing. It does not use the fixture, so it runs without a display that offers GLX as
    // well.
    ASSERT_EQ(juce::OpenGLContext::getCurrentContext(), nullptr);
    // The counter may already be above zero, so only its growth is checked.
    const auto before = callsWithoutContext();
    Buffer buffer(BufferType::Array);
    EXPECT_EQ(buffer.getId(), 0u);
    const std::uint8_t bytes[16] = {};
    buffer.upload(bytes, 16, BufferUsage::StaticDraw);
    // A refused upload must not be remembered as storage. Otherwise a later upload of 16 bytes or
    // fewer would count as fitting into storage that was never allocated.
    EXPECT_EQ(buffer.getCapacity(), 0);
    EXPECT_GT(callsWithoutContext(), before);

    const Texture texture(4, 4, TextureKind::Flat, TextureChannels::Rgba, TextureDataType::UnsignedByte,
                          TextureWrap::Repeat, TextureFilter::Linear, true, 0);
    EXPECT_EQ(texture.getId(), 0u);
    const Program program("", "");
    EXPECT_EQ(program.getId(), 0u);
    EXPECT_FALSE(program.setUniform("uColor", 1.0f));
    const Circle circle(12, 0.5f);
    EXPECT_EQ(circle.getVertexArray()->getId(), 0u);
    // Neither this call nor the next has an expectation: returning without a context is the check.
    // The objects are then destroyed without one too.
    circle.draw();
    checkGlError();
}
} // namespace
