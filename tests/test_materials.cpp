// Tests of Texture (loading, render-to-texture, full-window copies, uploads of caller
// pixels, the pixel pass) and the texture manager, read back from the window.
#include "corethingy.h"
#include "errfilter.h"
#include "glextensions_testing.h"
#include "glfixture.h"
#include "glplatform.h"
#include "materials.h"
#include "picturedecode.h"
#include "programKind.h"
#include "scratch.h"
#include "shadering.h"
#include <GL/glu.h>
#include <SFML/Graphics/Image.hpp>
#include <SFML/System/Err.hpp>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Writes a PNG of w x h pixels; the left half in `left`, the right half in `right`.
void WritePng(const std::string& path, unsigned w, unsigned h, sf::Color left, sf::Color right) {
    sf::Image img;
    img.create(w, h, left);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = w / 2; x < w; ++x)
            img.setPixel(x, y, right);
    ASSERT_TRUE(img.saveToFile(path));
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        fclose(f);
    }
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

const std::string kPictures = VELK_SOURCE_DIR "/tests/data/pictures/";

// The sample JPEG with one symbol of its DC Huffman table past 16 bits: the library's
// decoder fails an assertion and aborts.
std::string AbortingJpeg() {
    std::string bytes = ReadBytes(kPictures + "picture.jpg");
    if (bytes.size() > 198) bytes[198] = 0x1f;
    return bytes;
}

// A Radiance picture whose first run-length scanline ends with the file: the decoder reads
// runs of length 0 from there on, for ever.
const char kEndlessHdrBytes[] = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 16\n\x02\x02\x00\x10";
const std::string kEndlessHdr(kEndlessHdrBytes, sizeof kEndlessHdrBytes - 1);

GLuint BoundTexture() {
    GLint id = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
    return (GLuint)id;
}

void Viewport(GLint vp[4]) {
    glGetIntegerv(GL_VIEWPORT, vp);
}

void Quad(float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
}

#define EXPECT_RGB(p, R, G, B, tol)                                                                          \
    do {                                                                                                     \
        RGBA q_ = (p);                                                                                       \
        EXPECT_NEAR(q_.r, R, tol);                                                                           \
        EXPECT_NEAR(q_.g, G, tol);                                                                           \
        EXPECT_NEAR(q_.b, B, tol);                                                                           \
    } while (0)

class TextureGL : public GLTest {
  protected:
    ScratchDir scratch{"velk-tex"};
    std::string dir = scratch.Path();
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(LoadExtensionsQuietly());
        ASSERT_TRUE(vgl::FramebufferEntryPointsReady());
    }
    void TearDown() override {
        glBindFramebufferEXT_PTR(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

} // namespace

TEST_F(TextureGL, NewTextureIsEmpty) {
    Texture t;
    EXPECT_EQ(t.textureId, 0u);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    EXPECT_EQ(t.fbo, 0u);
    EXPECT_EQ(t.depthRenderbuffer, 0u);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_STREQ(t.path, "");
}

TEST_F(TextureGL, LoadOfAMissingFileFailsSilently) {
    Texture t;
    glBindTexture(GL_TEXTURE_2D, 0);
    CaptureStdout();
    CaptureStderr();
    EXPECT_FALSE(t.Load((dir + "/none.png").c_str(), false));
    fflush(stdout);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(t.textureId, 0u);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(BoundTexture(), 0u);
    // The path is stored all the same.
    EXPECT_EQ(std::string(t.path), dir + "/none.png");
    // A file that is not a picture fails as well and keeps an earlier size.
    FILE* f = fopen((dir + "/junk.png").c_str(), "wb");
    fputs("not a picture", f);
    fclose(f);
    t.width = 7;
    EXPECT_FALSE(t.Load((dir + "/junk.png").c_str(), true));
    EXPECT_EQ(t.width, 7);
}

// The sound library's threads write to the libraries' one error stream at any time: a
// failed picture hushes only its own thread, and the stream's buffer is never swapped, so
// another thread's lines all arrive whole while pictures fail.
TEST_F(TextureGL, FailedLoadHushesOnlyItsOwnThreadOnTheSharedErrorStream) {
    FILE* f = fopen((dir + "/junk.png").c_str(), "wb");
    fputs("not a picture", f);
    fclose(f);
    InstallErrFilter();
    std::streambuf* installed = sf::err().rdbuf();
    std::atomic<bool> started{false}, done{false};
    int lines = 0;
    CaptureStderr();
    // It writes from before the first failed load until after the last.
    std::thread writer([&] {
        while (!done) {
            sf::err() << "writer " << lines++ << std::endl;
            started = true;
        }
    });
    while (!started)
        std::this_thread::yield();
    Texture t;
    for (int i = 0; i < 100; i++)
        EXPECT_FALSE(t.Load((dir + "/junk.png").c_str(), false));
    done = true;
    writer.join();
    std::string expected;
    for (int i = 0; i < lines; i++)
        expected += "writer " + std::to_string(i) + "\n";
    {
        QuietLibraryErrors quiet;
        sf::err() << "hushed" << std::endl;
        std::thread([] { sf::err() << "heard" << std::endl; }).join();
    }
    expected += "heard\n";
    // A line longer than the per-thread array (a long path in the library's complaint) is
    // held whole too: another thread's line written in its middle comes out before it.
    const std::string head(3000, 'a'), tail(3000, 'b');
    sf::err() << head;
    std::thread([] { sf::err() << "between" << std::endl; }).join();
    sf::err() << tail << std::endl;
    expected += "between\n" + head + tail + "\n";
    std::string err = GetCapturedStderr();
    size_t at = std::mismatch(err.begin(), err.end(), expected.begin(), expected.end()).first - err.begin();
    EXPECT_TRUE(err == expected) << "first difference at byte " << at << ": \"" << err.substr(at, 60) << "\"";
    EXPECT_EQ(sf::err().rdbuf(), installed);
    EXPECT_TRUE(sf::err().good());
}

// A pipe named as a picture would hold the engine waiting for a writer (the alarm ends
// such a hang): it fails like any unreadable file. A link to a picture loads.
TEST_F(TextureGL, LoadOfAPipeFailsAtOnceAndALinkToAPictureLoads) {
    std::string pipe = scratch.File("pipe.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Texture t;
    t.width = 7;
    CaptureStdout();
    alarm(20);
    EXPECT_FALSE(t.Load(pipe.c_str(), false));
    alarm(0);
    fflush(stdout);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(t.textureId, 0u);
    EXPECT_EQ(t.width, 7);

    WritePng(scratch.File("pic.png"), 3, 5, sf::Color::Red, sf::Color::Red);
    ASSERT_EQ(symlink("pic.png", scratch.File("link.png").c_str()), 0);
    EXPECT_TRUE(t.Load(scratch.File("link.png").c_str(), false));
    EXPECT_EQ(t.height, 5);
}

TEST_F(TextureGL, PicturesThatEndOrFreezeTheDecoderFailSilently) {
    WriteBytes(dir + "/abort.jpg", AbortingJpeg());
    WriteBytes(dir + "/endless.hdr", kEndlessHdr);
    CaptureStdout();
    CaptureStderr();
    Texture t;
    EXPECT_FALSE(t.Load((dir + "/abort.jpg").c_str(), false));
    EXPECT_FALSE(t.Load((dir + "/endless.hdr").c_str(), false));
    fflush(stdout);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(t.textureId, 0u);
    // The helper is there again for the next picture.
    EXPECT_TRUE(t.Load((kPictures + "picture.png").c_str(), false));
}

// The helper this process decodes pictures in (a child by that name), or -1.
pid_t PictureHelper() {
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string stat = ReadBytes("/proc/" + std::string(e->d_name) + "/stat");
        std::size_t end = stat.rfind(')');
        int parent = 0;
        if (end == std::string::npos || sscanf(stat.c_str() + end + 1, " %*c %d", &parent) != 1 || parent != getpid())
            continue;
        if (ReadBytes("/proc/" + std::string(e->d_name) + "/cmdline") == std::string("velk-picture-decoder\0", 21))
            found = pid;
    }
    if (proc) closedir(proc);
    return found;
}

TEST_F(TextureGL, ADecodeThatRunsOutOfTimeIsAFailedLoadAndTheHelperIsStartedAgain) {
    Texture t;
    ASSERT_TRUE(t.Load((kPictures + "picture.png").c_str(), false));
    pid_t helper = PictureHelper();
    ASSERT_GT(helper, 0);
    // A helper that never answers, as a decoder stuck on a file would: the load waits its
    // time limit (2 s for so small a picture), then ends the helper.
    ASSERT_EQ(kill(helper, SIGSTOP), 0);
    PictureFault fault;
    EXPECT_FALSE(t.Load((kPictures + "picture.png").c_str(), false, &fault));
    EXPECT_TRUE(fault.damaged);
    EXPECT_NE(PictureHelper(), helper);
    EXPECT_TRUE(t.Load((kPictures + "picture.png").c_str(), false));
}

TEST(PictureHeaders, SizesAreReadAsTheLibraryKeepsThemAndARadianceFileCutShortIsKnownToSpin) {
    // The library keeps a PNM number and a Radiance size in an int and decodes 16 x 12 from
    // these; an untold claim would give their decode the largest texture's time and memory.
    for (const std::string& bytes : {"P5 16 214748364812 255\n" + std::string(192, '@'),
                                     std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 12 +X 4294967312\n")}) {
        PictureClaim claim = ReadPictureClaim((const unsigned char*)bytes.data(), bytes.size(), true);
        EXPECT_TRUE(claim.known && claim.width == 16 && claim.height == 12) << bytes.substr(0, 60);
    }
    // The sample Radiance picture is run-length coded: cut inside a scanline, the decoder
    // would read counts of 0 for ever; cut before the first, it reads the rest as zeros.
    const std::string hdr = ReadBytes(kPictures + "picture.hdr");
    const std::size_t pixels = hdr.find("+X 16\n") + 6;
    ASSERT_LT(pixels + 4, hdr.size());
    const unsigned char* b = (const unsigned char*)hdr.data();
    EXPECT_FALSE(HdrSpinsAtItsEnd(b, hdr.size()));
    EXPECT_FALSE(HdrSpinsAtItsEnd(b, pixels));
    EXPECT_TRUE(HdrSpinsAtItsEnd(b, pixels + 4));
    EXPECT_TRUE(HdrSpinsAtItsEnd((const unsigned char*)kEndlessHdr.data(), kEndlessHdr.size()));
}

// The texture `t` loaded is the one the library's own decode `own` gives when uploaded as
// Load uploads it (GLU scales it to powers of two): both read back the same.
static void ExpectTheLibrarysPixels(const Texture& t, const sf::Image& own) {
    ASSERT_EQ(t.width, (int)own.getSize().x);
    ASSERT_EQ(t.height, (int)own.getSize().y);
    GLuint expected = 0;
    glGenTextures(1, &expected);
    glBindTexture(GL_TEXTURE_2D, expected);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, own.getPixelsPtr());
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, own.getPixelsPtr());
    std::vector<unsigned char> texels[2];
    GLuint ids[2] = {t.textureId, expected};
    for (int k = 0; k < 2; ++k) {
        glBindTexture(GL_TEXTURE_2D, ids[k]);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        texels[k].resize((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels[k].data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    glDeleteTextures(1, &expected);
    EXPECT_FALSE(texels[0].empty());
    EXPECT_TRUE(texels[0] == texels[1]);
}

TEST_F(TextureGL, PicturesLargerThanTheLargestTextureAreRefusedAndOthersLoadAsTheLibraryDecodesThem) {
    // The sample BMP with a header claiming 16 x 16,777,228 pixels.
    std::string tall = ReadBytes(kPictures + "picture.bmp");
    ASSERT_GT(tall.size(), 26u);
    memcpy(&tall[22], "\x0c\x00\x00\x01", 4);
    WriteBytes(dir + "/tall.bmp", tall);
    Texture refused;
    EXPECT_FALSE(refused.Load((dir + "/tall.bmp").c_str(), false));
    // A PGM whose height runs to the end of the file: the library drops the last digit and
    // reads 16 x 100000 pixels.
    const std::string pgm = "P5 16 1000000";
    PictureClaim claim = ReadPictureClaim((const unsigned char*)pgm.data(), pgm.size(), true);
    EXPECT_TRUE(claim.known && claim.width == 16 && claim.height == 100000);
    EXPECT_FALSE(ReadPictureClaim((const unsigned char*)pgm.data(), pgm.size(), false).known);
    WriteBytes(dir + "/tall.pgm", pgm);
    EXPECT_FALSE(refused.Load((dir + "/tall.pgm").c_str(), false));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    for (const char* name : {"picture.png", "interlaced.png", "picture.jpg", "progressive.jpg", "picture.bmp",
                             "picture.tga", "picture.gif", "picture.psd", "picture.hdr", "picture.pnm",
                             "picture.ppm", "picture.pgm"}) {
        SCOPED_TRACE(name);
        sf::Image own;
        ASSERT_TRUE(own.loadFromFile(kPictures + name));
        Texture t;
        ASSERT_TRUE(t.Load((kPictures + name).c_str(), false));
        ExpectTheLibrarysPixels(t, own);
    }
}

// Descriptors of `pid` open on shared memory named for pictures.
static int PictureMemoryOpenIn(pid_t pid) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    int count = 0;
    while (dirent* e = d ? readdir(d) : nullptr) {
        char target[256] = {};
        if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
            strncmp(target, "/memfd:velk-picture", 19) == 0)
            ++count;
    }
    if (d) closedir(d);
    return count;
}

TEST_F(TextureGL, LargePicturesOneAfterAnotherLoadAsTheLibraryDecodesThem) {
    // Each past the pixels the helper's store takes, and its file past what goes to the
    // helper in the store; larger, smaller, larger again, then as large as the one before.
    const unsigned sizes[][2] = {{1100, 1000}, {1025, 1024}, {1030, 1100}, {1030, 1100}};
    Texture t[4];
    int kept = -1;
    for (int k = 0; k < 4; ++k) {
        sf::Image own;
        own.create(sizes[k][0], sizes[k][1]);
        unsigned s = 7u + (unsigned)k;
        for (unsigned y = 0; y < sizes[k][1]; ++y)
            for (unsigned x = 0; x < sizes[k][0]; ++x) {
                s = s * 1103515245u + 12345u;
                own.setPixel(x, y, sf::Color((sf::Uint8)(s >> 24), (sf::Uint8)(s >> 16), (sf::Uint8)x, 255));
            }
        const std::string path = dir + "/large" + std::to_string(k) + ".png";
        ASSERT_TRUE(own.saveToFile(path));
        ASSERT_TRUE(t[k].Load(path.c_str(), false));
        if (k == 3) kept = PictureMemoryOpenIn(PictureHelper());
        SCOPED_TRACE(k);
        ExpectTheLibrarysPixels(t[k], own);
    }
    // The helper keeps the last one's memory for the next, and gives it back a second later.
    EXPECT_EQ(kept, 1);
    pid_t helper = PictureHelper();
    ASSERT_GT(helper, 0);
    int waited = 0;
    while (PictureMemoryOpenIn(helper) != 0 && waited < 5000) {
        usleep(50 * 1000);
        waited += 50;
    }
    EXPECT_LT(waited, 5000);
}

// GLU's scaling of sides that are not powers of two reads one pixel past the last: pixels
// that end where a page does (256 x 4304 x 4 bytes) must still be followed by readable memory.
TEST_F(TextureGL, APictureWhosePixelsEndOnAPageEndLoadsAsTheLibraryDecodesIt) {
    sf::Image own;
    own.create(256, 4304);
    for (unsigned y = 0; y < 4304; y += 7)
        for (unsigned x = 0; x < 256; ++x) own.setPixel(x, y, sf::Color((sf::Uint8)x, (sf::Uint8)y, 9, 255));
    const std::string path = dir + "/pageend.png";
    ASSERT_TRUE(own.saveToFile(path));
    Texture small; // the helper and its store are mapped before the ranges are filled
    ASSERT_TRUE(small.Load((kPictures + "picture.png").c_str(), false));
    // Unreadable blocks of the pixels' size fill the free ranges that take them, from the top
    // down, until one lands just below the one before; given back, it is where the pixels'
    // mapping goes, its end on an unreadable page.
    const std::size_t size = 256 * 4304 * 4;
    std::vector<char*> blocks;
    while (blocks.size() < 1000 && (blocks.size() < 2 || blocks.back() + size != blocks[blocks.size() - 2])) {
        void* b = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        blocks.push_back(static_cast<char*>(b));
    }
    ASSERT_LT(blocks.size(), 1000u);
    munmap(blocks.back(), size);
    blocks.pop_back();
    Texture t;
    EXPECT_TRUE(t.Load(path.c_str(), false));
    for (char* b : blocks) munmap(b, size);
    ExpectTheLibrarysPixels(t, own);
}

TEST_F(TextureGL, LoadsANonPowerOfTwoPictureAndDrawsIt) {
    WritePng(dir + "/pic.png", 3, 5, sf::Color(200, 100, 50), sf::Color(200, 100, 50));
    Texture t;
    ASSERT_TRUE(t.Load((dir + "/pic.png").c_str(), false));
    EXPECT_NE(t.textureId, 0u);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 5);
    EXPECT_EQ(BoundTexture(), t.textureId); // left bound
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    glEnable(GL_TEXTURE_2D);
    Quad(-1, -1, 1, 1);
    EXPECT_RGB(Pixel(128, 128), 200, 100, 50, 2);
    // Every successful load takes a new name.
    unsigned first = t.textureId;
    ASSERT_TRUE(t.Load(nullptr, false));
    EXPECT_NE(t.textureId, first);
    t.Unbind();
    EXPECT_EQ(BoundTexture(), 0u);
    t.Bind();
    EXPECT_EQ(BoundTexture(), t.textureId);
}

TEST_F(TextureGL, LongPathsAreStoredCutButLoadedWhole) {
    std::string path = dir;
    while (path.size() < 280) {
        path += "/abcdefghijklmnopqrstuvwxyz0123456789";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    path += "/p.png";
    WritePng(path, 2, 2, sf::Color::Red, sf::Color::Red);
    Texture t;
    EXPECT_TRUE(t.Load(path.c_str(), false));
    EXPECT_EQ(std::string(t.path), path.substr(0, 255));
    t.SetPath("short");
    EXPECT_STREQ(t.path, "short");
}

TEST_F(TextureGL, RenderToTextureThenShowIt) {
    Texture t;
    t.BeginRTT(64, 64, V4(0, 0, 1, 1));
    EXPECT_NE(t.textureId, 0u);
    EXPECT_NE(t.fbo, 0u);
    EXPECT_NE(t.depthRenderbuffer, 0u);
    GLint vp[4];
    Viewport(vp);
    EXPECT_EQ(vp[2], 64);
    EXPECT_EQ(vp[3], 64);
    glColor3f(1, 0, 0);
    Quad(-1, -1, 0, 0); // bottom left quarter of the texture
    t.EndRTT(nullptr);
    Viewport(vp);
    EXPECT_EQ(vp[2], 256);
    EXPECT_EQ(vp[3], 256);
    // The window was not drawn into.
    EXPECT_EQ(CountNot(RGBA{0, 0, 0, 0}), 0);
    // The clear colour is left as BeginRTT set it.
    GLfloat cc[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, cc);
    EXPECT_EQ(cc[2], 1.0f);

    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    t.DrawRTTFull(64, 64);
    EXPECT_EQ(BoundTexture(), 0u);
    EXPECT_RGB(Pixel(20, 20), 255, 0, 0, 0);
    EXPECT_RGB(Pixel(200, 20), 0, 0, 255, 0);
    EXPECT_RGB(Pixel(20, 200), 0, 0, 255, 0);
    EXPECT_RGB(Pixel(200, 200), 0, 0, 255, 0);
}

TEST_F(TextureGL, StorageIsMadeOnceAndLaterSizesOnlyMoveTheViewport) {
    Texture t;
    t.BeginRTT(64, 32, V4(0, 1, 0, 1));
    t.EndRTT(nullptr);
    unsigned fbo = t.fbo;
    t.BeginRTT(128, 96, V4(0, 1, 0, 1));
    GLint vp[4];
    Viewport(vp);
    EXPECT_EQ(vp[2], 128);
    EXPECT_EQ(vp[3], 96);
    t.EndRTT(nullptr);
    EXPECT_EQ(t.fbo, fbo);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, t.textureId);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // -1 in either size keeps both.
    t.BeginRTT(-1, 600, V4(0, 1, 0, 1));
    t.EndRTT(nullptr);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 96);
    t.BeginRTT(300, -1, V4(0, 1, 0, 1));
    t.EndRTT(nullptr);
    EXPECT_EQ(t.width, 128);
}

TEST_F(TextureGL, WithoutFramebufferEntryPointsRenderToTextureDoesNothing) {
    auto saved = vgl::glBindFramebufferEXT;
    vgl::glBindFramebufferEXT = nullptr;
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Texture t;
    t.BeginRTT(64, 64, V4(1, 0, 0, 1));
    GLint vp[4];
    Viewport(vp);
    EXPECT_EQ(vp[2], 256); // no viewport pushed or set
    EXPECT_EQ(t.fbo, 0u);
    t.EndRTT(nullptr);
    vgl::glBindFramebufferEXT = saved;
    EXPECT_EQ(CountNot(RGBA{128, 128, 128, 255}), 0); // the window was not cleared
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);     // no unbalanced attribute pop
}

TEST_F(TextureGL, FullWindowCopySizes) {
    Texture t;
    t.BeginRTTFull(1024, 768);
    EXPECT_NE(t.textureId, 0u);
    EXPECT_EQ(t.width, 1024);
    EXPECT_EQ(t.height, 1024);
    t.width = 2048;
    t.BeginRTTFull(1024, 768);
    EXPECT_EQ(t.width, 2048);
    EXPECT_EQ(t.height, 1024);
    t.width = 4096;
    t.BeginRTTFull(1024, 768);
    EXPECT_EQ(t.width, 1024);
    EXPECT_EQ(t.height, 1024);
    t.BeginRTTFull(1366, 700);
    EXPECT_EQ(t.width, 2048);
    EXPECT_EQ(t.height, 1024);
    // A zero-sized screen is taken as one pixel rather than reaching NextPowerOfTwo(0).
    t.BeginRTTFull(0, 0);
    EXPECT_EQ(t.width, 1);
    EXPECT_EQ(t.height, 1);
}

TEST_F(TextureGL, FullWindowCopyRoundTrip) {
    glColor3f(0, 1, 0);
    Quad(-1, -1, 0, 1); // left half green
    glColor3f(1, 0, 1);
    Quad(0, -1, 1, 1); // right half magenta
    Texture t;
    t.BeginRTTFull(kWidth, kHeight);
    EXPECT_EQ(t.width, 256);
    t.EndRTTFull(true);
    EXPECT_EQ(CountNot(RGBA{0, 0, 0, 0}), 0); // cleared
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    t.DrawRTTFull(kWidth, kHeight);
    EXPECT_RGB(Pixel(60, 100), 0, 255, 0, 0);
    EXPECT_RGB(Pixel(200, 100), 255, 0, 255, 0);
    GLint wrap = 0;
    t.Bind();
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    // Without clearing the frame stays.
    t.EndRTTFull(false);
    EXPECT_RGB(Pixel(60, 100), 0, 255, 0, 0);
}

TEST_F(TextureGL, FullWindowCopyOfPartOfALargerTexture) {
    // The window covers 128 x 64 of a 128 x 64 texture chosen for a 100 x 40 screen: the
    // quad shows only the covered part, stretched to the viewport.
    glColor3f(1, 1, 0);
    Quad(-1, -1, 1, 1);
    glColor3f(0, 0, 1);
    // Screen pixels 0..49 of 256 in x: blue, the rest yellow.
    Quad(-1, -1, -1 + 2 * 50.0f / 256, 1);
    Texture t;
    t.BeginRTTFull(100, 40);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 64);
    t.EndRTTFull(true);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    t.DrawRTTFull(100, 40); // u = 100/128: texture x 0..99 across the window
    // Window x 128 shows texture x 50: the edge between blue and yellow.
    EXPECT_RGB(Pixel(100, 128), 0, 0, 255, 0);
    EXPECT_RGB(Pixel(160, 128), 255, 255, 0, 0);
}

TEST_F(TextureGL, DrawOfAnUnsizedTextureDrawsNothing) {
    Texture t;
    glColor3f(1, 1, 1);
    t.DrawRTTFull(256, 256);
    EXPECT_EQ(CountNot(RGBA{0, 0, 0, 0}), 0);
}

TEST_F(TextureGL, GenerateUploadsPaddedRGBRows) {
    // Three pixels a row: 9 bytes of pixels and 3 of padding.
    unsigned char px[24] = {255, 0,   0,   0, 255, 0, 0,   0,   255, 9, 9, 9,
                            255, 255, 255, 0, 0,   0, 255, 255, 0,   9, 9, 9};
    Texture t;
    t.Generate(); // no pixels yet: nothing happens
    EXPECT_EQ(t.textureId, 0u);
    t.pixels = px;
    t.width = 3;
    t.height = 2;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // a caller's odd state must not skew the rows
    t.Generate();
    EXPECT_NE(t.textureId, 0u);
    EXPECT_EQ(BoundTexture(), 0u);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    t.DrawRTTFull(3, 2);
    EXPECT_RGB(Pixel(42, 64), 255, 0, 0, 12);
    EXPECT_RGB(Pixel(128, 64), 0, 255, 0, 12);
    EXPECT_RGB(Pixel(213, 64), 0, 0, 255, 12);
    EXPECT_RGB(Pixel(42, 192), 255, 255, 255, 12);
    EXPECT_RGB(Pixel(128, 192), 0, 0, 0, 12);
    EXPECT_RGB(Pixel(213, 192), 255, 255, 0, 12);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST(TexPass, WrappedBytesAndTheTruncatedMean) {
    // One pixel: both neighbours are the pixel itself.
    unsigned char px[4] = {253, 10, 255, 0xEE};
    Texture t;
    t.pixels = px;
    t.width = 1;
    t.height = 1;
    TexPassEffect(&t, 0.0f);
    EXPECT_EQ(px[0], 2);  // 253 -> 1, plus (253 mod 3) = 1
    EXPECT_EQ(px[1], 12); // 10 plus (10 + 10) mod 3
    EXPECT_EQ(px[2], 3);  // 255 -> 3, plus (255 + 255) mod 3 = 0
    EXPECT_EQ(px[3], 0xEE);
}

TEST(TexPass, NeighboursAreReadAsTheyStand) {
    // 3 x 2 pixels, rows of 12 bytes; padding must stay as it was.
    unsigned char px[24] = {0};
    for (int i = 9; i < 12; ++i)
        px[i] = px[12 + i] = 0xEE;
    unsigned char* row1 = px + 12;
    row1[0] = 7, row1[1] = 4, row1[2] = 7; // pixel (0,1)
    row1[3] = 2;                           // pixel (1,1) = (2,0,0)
    Texture t;
    t.pixels = px;
    t.width = 3;
    t.height = 2;
    TexPassEffect(&t, 1.5f);
    // (0,0): A = (0,1), B = (1,1): mean 4.5 -> 4 -> +1; 4 + 0 -> +1; 7 + 0 -> +1.
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[1], 1);
    EXPECT_EQ(px[2], 1);
    // (1,0): A = (1,1), B = (2,1): red +1 only.
    EXPECT_EQ(px[3], 1);
    EXPECT_EQ(px[4], 0);
    // (2,0): B wraps to (0,1), still unchanged then.
    EXPECT_EQ(px[6], 0);
    EXPECT_EQ(px[7], 1);
    EXPECT_EQ(px[8], 1);
    // (0,1): A = (0,0) and B = (1,0), both already updated.
    EXPECT_EQ(row1[0], 8);
    EXPECT_EQ(row1[1], 5);
    EXPECT_EQ(row1[2], 8);
    for (int i = 9; i < 12; ++i) {
        EXPECT_EQ(px[i], 0xEE);
        EXPECT_EQ(row1[i], 0xEE);
    }
}

TEST(TexPass, WithoutPixelsNothingHappens) {
    Texture t;
    t.width = 4;
    t.height = 4;
    TexPassEffect(&t, 0);
    TexPassEffect(nullptr, 0);
    unsigned char px[4] = {1, 2, 3, 4};
    t.pixels = px;
    t.width = 0;
    TexPassEffect(&t, 0);
    EXPECT_EQ(px[0], 1);
}

TEST_F(TextureGL, ManagerLoadsOnFirstUseAndUnbinds) {
    WritePng(dir + "/wall.png", 4, 4, sf::Color::Red, sf::Color::Red);
    TextureManager tm;
    int idx = -1, count = 0;
    tm.AddContent((dir + "/wall.png").c_str(), "", &idx, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(tm.GetLoadedItem(idx), nullptr); // nothing loaded yet
    tm.Use(idx);
    Texture* t = reinterpret_cast<Texture*>(tm.GetLoadedItem(idx));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(BoundTexture(), t->textureId);
    tm.Use(-1);
    EXPECT_EQ(BoundTexture(), 0u);
    tm.Use("wall");
    EXPECT_EQ(BoundTexture(), t->textureId);
    // Loaded once: later uses bind the same texture.
    tm.Use(idx);
    EXPECT_EQ(reinterpret_cast<Texture*>(tm.GetLoadedItem(idx)), t);
}

TEST_F(TextureGL, ManagerRetriesAFailedLoad) {
    TextureManager tm;
    int idx = -1;
    tm.AddContent((dir + "/later.png").c_str(), "g", &idx, nullptr);
    glBindTexture(GL_TEXTURE_2D, 99);
    CaptureStdout();
    tm.Use(idx);
    fflush(stdout);
    EXPECT_EQ(GetCapturedStdout(), ""); // the texture manager prints nothing of its own
    EXPECT_EQ(BoundTexture(), 0u);      // a failed item unbinds
    MediaManagerGroup* g = tm.GetGroup("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(static_cast<GroupFileItem*>(g->files.Get(0))->state, 2);
    WritePng(dir + "/later.png", 2, 2, sf::Color::Blue, sf::Color::Blue);
    tm.Use(idx);
    EXPECT_NE(BoundTexture(), 0u);
    EXPECT_EQ(static_cast<GroupFileItem*>(g->files.Get(0))->state, 1);
}

TEST_F(TextureGL, ManagerTriesAPictureThatEndedTheDecoderAgainOnlyOnceItChanges) {
    const std::string path = dir + "/abort.jpg";
    WriteBytes(path, AbortingJpeg());
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    TextureManager tm;
    int idx = -1;
    tm.AddContent(path.c_str(), "g", &idx, nullptr);
    tm.Use(idx);
    EXPECT_EQ(tm.GetLoadedItem(idx), nullptr);
    // The valid picture of the same size, under the old time of change: the file looks
    // unchanged, so it is not decoded again.
    const std::string valid = ReadBytes(kPictures + "picture.jpg");
    ASSERT_EQ(valid.size(), AbortingJpeg().size());
    WriteBytes(path, valid);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    tm.Use(idx);
    EXPECT_EQ(tm.GetLoadedItem(idx), nullptr);
    // A new time of change: tried again, and it loads.
    times[1].tv_sec += 1;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    tm.Use(idx);
    EXPECT_NE(tm.GetLoadedItem(idx), nullptr);
}

TEST_F(TextureGL, PathPrefixOnlyInVelkEngine) {
    WritePng(dir + "/pic.png", 2, 2, sf::Color::Red, sf::Color::Red);
    TextureManager engine;
    engine.SetPathPrefix((dir + "/").c_str());
    int e = -1;
    engine.AddContent("pic.png", "", &e, nullptr);
    engine.Use(e);
    EXPECT_NE(engine.GetLoadedItem(e), nullptr);

    SetCurrentProgram(ProgramKind::Run);
    TextureManager run;
    SetCurrentProgram(ProgramKind::Engine);
    run.SetPathPrefix((dir + "/").c_str());
    int r = -1;
    run.AddContent("pic.png", "", &r, nullptr);
    run.Use(r); // opened relative to the working directory: not found
    EXPECT_EQ(run.GetLoadedItem(r), nullptr);
    run.AddContent((dir + "/pic.png").c_str(), "", &r, nullptr);
    run.Use(r);
    EXPECT_NE(run.GetLoadedItem(r), nullptr);
}

namespace {
struct SizedApp : CoreThingy {
    int Init() override { return 0; }
};
} // namespace

TEST_F(TextureGL, ApplicationScreenSizeDrivesTheFullWindowForms) {
    SizedApp app;
    app.width = 100;
    app.height = 40;
    Texture t;
    t.BeginRTTFull(&app);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 64);
    // Render into a 128 x 64 texture: left half (texture x < 64) red, the rest cyan.
    t.BeginRTT(128, 64, V4(0, 1, 1, 1));
    glColor3f(1, 0, 0);
    Quad(-1, -1, 0, 1);
    t.EndRTT(&app);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    // The 100 x 40 screen covers texture x 0..99: window x 163 (texture x ~64) is the edge.
    t.DrawRTTFull(&app);
    EXPECT_RGB(Pixel(150, 100), 255, 0, 0, 0);
    EXPECT_RGB(Pixel(180, 100), 0, 255, 255, 0);
    // A null application is ignored.
    t.DrawRTTFull((CoreThingy*)nullptr);
    t.BeginRTTFull((CoreThingy*)nullptr);
    EXPECT_EQ(t.width, 128);
}
