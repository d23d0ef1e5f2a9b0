/*
 * Implements GpuRenderer on an SDL renderer that belongs to a window, to a hidden window it owns,
 * or to an off-screen surface it owns. Each instance joins a shared list when it is made, so
 * GpuRendererWindowClosing can tell the one using a closing window's renderer to free its textures
 * and drop it; after that its drawing calls fail with an error. Only texture handles made by the
 * same instance are accepted. On SDL's software renderer, DrawTriangles first tries paths that
 * work from CPU copies of texture pixels, and otherwise passes the vertices to SDL_RenderGeometry.
 */
#include "platform/GpuRenderer.h"
#include "platform/HostEvents.h"
#include "platform/Clock.h"

#include "platform/NativeWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace Kivo {

namespace {

// OpenGL names used for the driver's identity and memory, fetched at run time
// so that nothing links against a GL library.
constexpr unsigned GL_VENDOR_ = 0x1F00;
constexpr unsigned GL_RENDERER_ = 0x1F01;
constexpr unsigned GL_VERSION_ = 0x1F02;
constexpr unsigned GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX_ = 0x9048; // KB
constexpr unsigned GL_TEXTURE_FREE_MEMORY_ATI_ = 0x87FC;                    // KB, four values
constexpr int GLX_RENDERER_VIDEO_MEMORY_MESA_ = 0x8187;                     // MB

using GetStringFn = const unsigned char* (*)(unsigned);
using GetIntegervFn = void (*)(unsigned, int*);
using GetErrorFn = unsigned (*)();
using QueryRendererIntegerFn = int (*)(int, unsigned*);
using GetCurrentDisplayFn = void* (*)();
using QueryExtensionsStringFn = const char* (*)(void*, int);

class SdlGpuRenderer;

// Every live SdlGpuRenderer: each adds itself in its constructor and removes itself in its
// destructor, both under gRenderersLock, which GpuRendererWindowClosing also holds while it walks
// the list.
std::mutex gRenderersLock;
std::vector<SdlGpuRenderer*> gRenderers;

// Wraps one SDL_Renderer and the textures made through it; texture handles are SDL_Texture
// pointers, checked against mTextures before use. The destructor looks at mOwnSurface first, then
// mOwnWindow; with neither, the renderer is the window's and is only borrowed.
class SdlGpuRenderer : public GpuRenderer {
public:
    // ReadInfo runs before the object is listed, so mSoftware and mInfo are set before
    // GpuRendererWindowClosing can reach it or any draw reads them.
    SdlGpuRenderer(SDL_Renderer* renderer, SDL_Window* window, SDL_Surface* ownSurface)
        : mRenderer(renderer), mWindow(window), mOwnSurface(ownSurface)
    {
        ReadInfo();
        std::lock_guard<std::mutex> lock(gRenderersLock);
        gRenderers.push_back(this);
    }

    // The object leaves the list first, under the lock, so GpuRendererWindowClosing cannot call
    // Lose on it while it is torn down; textures go next, while the renderer still exists. An
    // owned renderer is destroyed before the surface or window it draws into.
    ~SdlGpuRenderer() override
    {
        {
            std::lock_guard<std::mutex> lock(gRenderersLock);
            gRenderers.erase(std::remove(gRenderers.begin(), gRenderers.end(), this), gRenderers.end());
        }
        FreeTextures();
        if (mOwnSurface) {
            if (mRenderer)
                SDL_DestroyRenderer(mRenderer);
            SDL_FreeSurface(mOwnSurface);
        } else if (mOwnWindow) {
            if (mRenderer)
                SDL_DestroyRenderer(mRenderer);
            SDL_DestroyWindow(mOwnWindow);
        } else if (mRenderer) {
            // A borrowed window renderer stays alive for its window; only its target is set back
            // to the window, so no destroyed texture remains the target.
            SDL_SetRenderTarget(mRenderer, nullptr);
        }
    }

    // The window's renderer is about to go away.
    void Lose(SDL_Renderer* renderer)
    {
        // GpuRendererWindowClosing passes the closing renderer to every listed instance, so each
        // one ignores a renderer that is not its own.
        if (renderer != mRenderer)
            return;
        // Textures are freed, and the target reset, while the pointer is still valid.
        FreeTextures();
        SDL_SetRenderTarget(mRenderer, nullptr);
        // From here Alive() fails, so creation, SetTarget, every draw, ReadPixels, Show and
        // QueryVideoMemory return false with "the renderer is gone"; Info() keeps the values read
        // at construction.
        mRenderer = nullptr;
    }

    // ForHiddenWindow calls this so the destructor destroys the hidden window after its renderer.
    void TakeWindow(SDL_Window* window) { mOwnWindow = window; }

    const GpuInfo& Info() const override { return mInfo; }

    // Target textures are always ARGB8888; the two 16-bit formats are used only for static
    // textures. Example: on the software renderer, a static GPUFORMAT_RGB565 texture is made as
    // ARGB8888 and noted in mWidened, so UpdateTexture widens each upload from 16 to 32 bits.
    GpuTexture CreateTexture(uint32_t format, int width, int height, bool target) override
    {
        if (!Alive())
            return nullptr;
        // This is the format for targets, for widened textures and for every other format value.
        Uint32 sdlFormat = SDL_PIXELFORMAT_ARGB8888;
        // The software renderer filters 16-bit textures through a converted
        // copy that loses the texture's own size (a padded image sampled its
        // top three quarters): it gets their pixels widened to 32 bits.
        const bool widened = mSoftware && !target && (format == GPUFORMAT_ARGB4444 || format == GPUFORMAT_RGB565);
        if (!target && !widened && format == GPUFORMAT_ARGB4444)
            sdlFormat = SDL_PIXELFORMAT_ARGB4444;
        else if (!target && !widened && format == GPUFORMAT_RGB565)
            sdlFormat = SDL_PIXELFORMAT_RGB565;
        SDL_Texture* t = SDL_CreateTexture(mRenderer, sdlFormat,
                                           target ? SDL_TEXTUREACCESS_TARGET : SDL_TEXTUREACCESS_STATIC, width,
                                           height);
        if (!t) {
            mError = SDL_GetError();
            return nullptr;
        }
        // Recorded so Known() accepts the handle and FreeTextures destroys it with the rest.
        mTextures.insert(t);
        if (widened)
            mWidened[t] = format;
        return t;
    }

    // A handle this object did not make, or one already freed by Lose or an earlier call, is
    // ignored. Otherwise the texture goes, along with its kept pixels and its widening note.
    void DestroyTexture(GpuTexture texture) override
    {
        auto it = mTextures.find(static_cast<SDL_Texture*>(texture));
        if (it == mTextures.end())
            return;
        if (mRenderer)
            SDL_DestroyTexture(*it);
        mSoftwarePixels.erase(*it);
        mWidened.erase(*it);
        mTextures.erase(it);
    }

    // pixels must cover the whole texture, pitch bytes per row, in the format given to
    // CreateTexture. The 16-bit rows of a widened texture first become a packed 32-bit buffer
    // whose pitch is the width times 4 (256 for a 64-wide texture). On the software renderer the
    // final bytes are also copied, with rows packed and no padding, for CopyTurnedQuad and
    // DrawSampled.
    bool UpdateTexture(GpuTexture texture, const void* pixels, int pitch) override
    {
        SDL_Texture* t = Known(texture);
        if (!t)
            return false;
        // Declared here so the buffer that pixels points into lives until SDL_UpdateTexture below.
        std::vector<uint32_t> wide;
        if (auto w = mWidened.find(t); w != mWidened.end()) {
            Widen(t, w->second, pixels, pitch, wide);
            pixels = wide.data();
            int width = 0;
            SDL_QueryTexture(t, nullptr, nullptr, &width, nullptr);
            pitch = width * 4;
        }
        if (mSoftware) {
            // A copy for turning quads exactly (see CopyTurnedQuad).
            int w = 0, h = 0;
            Uint32 format = 0;
            SDL_QueryTexture(t, &format, nullptr, &w, &h);
            const int row = w * SDL_BYTESPERPIXEL(format);
            // The copy is taken after widening, so the kept pixels of a widened texture are
            // ARGB8888, the only format DrawSampled accepts.
            std::vector<uint8_t>& kept = mSoftwarePixels[t];
            kept.resize(static_cast<size_t>(row) * h);
            for (int y = 0; y < h; ++y)
                std::memcpy(&kept[static_cast<size_t>(y) * row], static_cast<const uint8_t*>(pixels) + y * pitch, row);
        }
        return Check(SDL_UpdateTexture(t, nullptr, pixels, pitch));
    }

    // A null target draws to the window or surface again; a non-null handle not made here is
    // refused.
    bool SetTarget(GpuTexture target) override
    {
        if (!Alive())
            return false;
        SDL_Texture* t = nullptr;
        if (target && !(t = Known(target)))
            return false;
        return Check(SDL_SetRenderTarget(mRenderer, t));
    }

    // The ARGB word is split into SDL's channels: 0x80FF0000 gives red 255, green 0, blue 0 and
    // alpha 128.
    bool Clear(uint32_t argb) override
    {
        if (!Alive())
            return false;
        return Check(SDL_SetRenderDrawColor(mRenderer, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                                            argb >> 24)) &&
               Check(SDL_RenderClear(mRenderer));
    }

    // Paths are tried in order, and the first that draws ends the call. With a texture: the
    // software renderer's turned copy, then its per-pixel sampler, then the split of a quad
    // reaching past the texture. Without one: the software renderer's rectangle fill. Each returns
    // false when the draw is not of its form. A draw that none of them takes is clipped, if it is
    // an aligned quad, and sent to SDL_RenderGeometry.
    bool DrawTriangles(GpuTexture texture, const GpuVertex* vertices, int vertexCount, const int* indices,
                       int indexCount, GpuBlend blend, bool linear) override
    {
        if (!Alive())
            return false;
        SDL_Texture* t = nullptr;
        if (texture) {
            if (!(t = Known(texture)))
                return false;
            // The blend mode is set on the texture before any path runs, so CopyTurnedQuad and
            // DrawSampled can read it back for their copies.
            if (!SetTextureBlend(t, blend))
                return false;
            // The scale mode is the texture's, read when the queued draws
            // run: draws queued with the other mode go out first.
            const SDL_ScaleMode want = linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
            SDL_ScaleMode have = SDL_ScaleModeNearest;
            // A failed query counts as a mismatch, so the mode is still set.
            if (SDL_GetTextureScaleMode(t, &have) != 0 || have != want) {
                SDL_RenderFlush(mRenderer);
                SDL_SetTextureScaleMode(t, want);
            }
        } else if (!SetDrawBlend(blend)) {
            return false;
        } else if (vertexCount == 4 && mSoftware && FillAlignedQuad(vertices)) {
            return true;
        }
        if (t && vertexCount == 4 && mSoftware && CopyTurnedQuad(t, vertices))
            return true;
        if (t && mSoftware && DrawSampled(t, vertices, vertexCount, indices, indexCount, linear))
            return true;
        // This path is not limited to the software renderer. The pieces it draws have coordinates
        // inside 0..1, so the DrawTriangles call it makes for each piece never splits again.
        if (t && vertexCount == 4 && SplitOutsideTexture(t, vertices, blend, linear))
            return true;
        // An axis-aligned quad reaching outside the target is cut to it here:
        // the software renderer rescales a cut copy and loses texel alignment.
        GpuVertex cut[4];
        if (vertexCount == 4 && ClipAlignedQuad(vertices, cut))
            vertices = cut;
        mVertices.resize(static_cast<size_t>(vertexCount));
        for (int i = 0; i < vertexCount; ++i) {
            const GpuVertex& v = vertices[i];
            SDL_Vertex& s = mVertices[static_cast<size_t>(i)];
            // SDL puts pixel centres on halves.
            s.position.x = v.x + 0.5f;
            s.position.y = v.y + 0.5f;
            // The vertex colour is ARGB: bits 16-23 red, 8-15 green, 0-7 blue and 24-31 alpha;
            // each cast keeps only the low byte.
            s.color.r = static_cast<Uint8>(v.color >> 16);
            s.color.g = static_cast<Uint8>(v.color >> 8);
            s.color.b = static_cast<Uint8>(v.color);
            s.color.a = static_cast<Uint8>(v.color >> 24);
            // SDL refuses coordinates outside the texture; addressing clamps
            // there anyway.
            s.tex_coord.x = std::clamp(v.u, 0.0f, 1.0f);
            s.tex_coord.y = std::clamp(v.v, 0.0f, 1.0f);
        }
        return Check(SDL_RenderGeometry(mRenderer, t, mVertices.data(), vertexCount, indices, indexCount));
    }

    // Each segment is walked by WalkSegment, and the pixels are sorted and made unique. In the
    // polyline (0,0), (3,0), (3,2), the shared corner (3,0) is lit once, so a blended colour is
    // not applied to it twice.
    bool DrawLines(const GpuVertex* points, int count, uint32_t argb, GpuBlend blend) override
    {
        if (!Alive())
            return false;
        if (!SetDrawBlend(blend) ||
            !Check(SDL_SetRenderDrawColor(mRenderer, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                                          argb >> 24)))
            return false;
        // Drivers differ in the pixels a line lights (OpenGL's diamond-exit
        // rule leaves out an end, and a diagonal's start); the pixels are
        // chosen here, each once, and drawn as points.
        std::vector<uint64_t> lit;
        for (int i = 0; i + 1 < count; ++i)
            WalkSegment(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, lit);
        // One point makes no segment, so it is walked as a zero-length one and lights its own
        // pixel; with no points, nothing is walked.
        if (count == 1)
            WalkSegment(points[0].x, points[0].y, points[0].x, points[0].y, lit);
        std::sort(lit.begin(), lit.end());
        lit.erase(std::unique(lit.begin(), lit.end()), lit.end());
        // Points are given by their pixel: the renderers put them on its
        // centre themselves.
        std::vector<SDL_FPoint> p(lit.size());
        for (size_t i = 0; i < lit.size(); ++i)
            p[i] = SDL_FPoint{static_cast<float>(static_cast<int32_t>(lit[i] >> 32)),
                              static_cast<float>(static_cast<int32_t>(lit[i] & 0xFFFFFFFFu))};
        if (p.empty())
            return true;
        return Check(SDL_RenderDrawPointsF(mRenderer, p.data(), static_cast<int>(p.size())));
    }

    // Reads in the current target's own format, or in ARGB8888 for the window or surface. Rows are
    // packed: a 100-pixel-wide ARGB8888 read gets mPitch 400 and 400 times height zeroed bytes.
    // The masks tell where each channel lies in a pixel.
    bool ReadPixels(int x, int y, int width, int height, GpuReadback& out) override
    {
        if (!Alive())
            return false;
        Uint32 format = SDL_PIXELFORMAT_ARGB8888;
        if (SDL_Texture* target = SDL_GetRenderTarget(mRenderer))
            SDL_QueryTexture(target, &format, nullptr, nullptr, nullptr);
        int bpp = 0;
        Uint32 r, g, b, a;
        if (!SDL_PixelFormatEnumToMasks(format, &bpp, &r, &g, &b, &a)) {
            mError = SDL_GetError();
            return false;
        }
        const int bytes = SDL_BYTESPERPIXEL(format);
        out.mBitsPerPixel = bytes * 8;
        out.mRedMask = r;
        out.mGreenMask = g;
        out.mBlueMask = b;
        out.mPitch = width * bytes;
        out.mBytes.assign(static_cast<size_t>(out.mPitch) * height, 0);
        SDL_Rect rect{x, y, width, height};
        return Check(SDL_RenderReadPixels(mRenderer, &rect, format, out.mBytes.data(), out.mPitch));
    }

    // An off-screen renderer has nothing to present and reports success. Otherwise the frame fills
    // the whole output, copied with no blending and with nearest sampling. The overlay is then
    // blended on top at its own size at (overlayX, overlayY), and the result is presented. An
    // overlay handle not made here is skipped; an unknown frame fails.
    bool Show(GpuTexture frame, GpuTexture overlay, int overlayX, int overlayY) override
    {
        if (!Alive())
            return false;
        if (!mWindow)
            return true;
        SDL_Texture* f = Known(frame);
        if (!f || !Check(SDL_SetRenderTarget(mRenderer, nullptr)))
            return false;
        SDL_SetTextureBlendMode(f, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(f, SDL_ScaleModeNearest);
        SDL_SetRenderDrawColor(mRenderer, 0, 0, 0, 255);
        SDL_RenderClear(mRenderer);
        if (!Check(SDL_RenderCopy(mRenderer, f, nullptr, nullptr)))
            return false;
        if (SDL_Texture* o = overlay ? Known(overlay) : nullptr) {
            int w = 0, h = 0;
            SDL_QueryTexture(o, nullptr, nullptr, &w, &h);
            SDL_SetTextureBlendMode(o, SDL_BLENDMODE_BLEND);
            SDL_Rect dest{overlayX, overlayY, w, h};
            SDL_RenderCopy(mRenderer, o, nullptr, &dest);
        }
        SDL_RenderPresent(mRenderer);
        FramePresented();
        // KIVO_GPU_LOSE_AFTER_FRAMES=n: the device goes away after the n-th
        // frame of the run, as a driver reset would take it; for testing the
        // way back to 2D with the real program.
        static int loseAfter = [] {
            const char* n = SDL_getenv("KIVO_GPU_LOSE_AFTER_FRAMES");
            return n ? SDL_atoi(n) : 0;
        }();
        if (loseAfter > 0 && --loseAfter == 0)
            Lose(mRenderer);
        return true;
    }

    // Answers only for OpenGL renderers. On X11 the MESA renderer query is tried first, then the
    // NVX extension, then the ATI one. The first positive answer wins and is turned into bytes, so
    // 4096 MB becomes 4096 << 20 = 4294967296. Every other case leaves bytes at 0 and returns
    // false.
    bool QueryVideoMemory(uint64_t& bytes) override
    {
        bytes = 0;
        if (!Alive() || !IsGL())
            return false;
        // GLX_MESA_query_renderer answers in megabytes.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "x11") == 0) {
            auto currentDisplay =
                reinterpret_cast<GetCurrentDisplayFn>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
            auto extensions =
                reinterpret_cast<QueryExtensionsStringFn>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
            auto query = reinterpret_cast<QueryRendererIntegerFn>(
                SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"));
            void* display = currentDisplay ? currentDisplay() : nullptr;
            // The extension list comes from the current GLX display, and the query function is
            // used only when the list names the extension.
            const char* list = display && extensions ? extensions(display, 0) : nullptr;
            unsigned megabytes = 0;
            if (list && std::strstr(list, "GLX_MESA_query_renderer") && query &&
                query(GLX_RENDERER_VIDEO_MEMORY_MESA_, &megabytes) && megabytes > 0) {
                bytes = static_cast<uint64_t>(megabytes) << 20;
                return true;
            }
        }
        auto getIntegerv = reinterpret_cast<GetIntegervFn>(SDL_GL_GetProcAddress("glGetIntegerv"));
        auto getError = reinterpret_cast<GetErrorFn>(SDL_GL_GetProcAddress("glGetError"));
        if (!getIntegerv || !getError)
            return false;
        int values[4] = {0, 0, 0, 0};
        if (SDL_GL_ExtensionSupported("GL_NVX_gpu_memory_info")) {
            // Clears any earlier GL error so the check after the query sees only this query's
            // error.
            getError();
            getIntegerv(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX_, values);
            if (getError() == 0 && values[0] > 0) {
                bytes = static_cast<uint64_t>(values[0]) << 10;
                return true;
            }
        }
        if (SDL_GL_ExtensionSupported("GL_ATI_meminfo")) {
            getError();
            getIntegerv(GL_TEXTURE_FREE_MEMORY_ATI_, values);
            if (getError() == 0 && values[0] > 0) {
                bytes = static_cast<uint64_t>(values[0]) << 10;
                return true;
            }
        }
        return false;
    }

    const std::string& Error() const override { return mError; }

private:
    // Guard of the methods that create, draw or read. The message tells a lost renderer apart from
    // the bad handle that Known reports.
    bool Alive()
    {
        if (mRenderer)
            return true;
        mError = "the renderer is gone";
        return false;
    }

    // Null, with Error() set, for a lost renderer or for a handle not in mTextures; a handle from
    // another instance counts as not known.
    SDL_Texture* Known(GpuTexture texture)
    {
        if (!Alive())
            return nullptr;
        auto it = mTextures.find(static_cast<SDL_Texture*>(texture));
        if (it == mTextures.end()) {
            mError = "unknown texture";
            return nullptr;
        }
        return *it;
    }

    bool Check(int sdlResult)
    {
        if (sdlResult == 0)
            return true;
        mError = SDL_GetError();
        return false;
    }

    // custom is set only for GPUBLEND_ONE_ONE, the one mode composed here, which a renderer may
    // refuse. A value outside the enum blends by alpha.
    SDL_BlendMode ToSdl(GpuBlend blend, bool& custom) const
    {
        custom = false;
        switch (blend) {
        case GPUBLEND_NONE: return SDL_BLENDMODE_NONE;
        case GPUBLEND_ALPHA: return SDL_BLENDMODE_BLEND;
        case GPUBLEND_ADD: return SDL_BLENDMODE_ADD; // colour: source alpha, one; alpha kept
        case GPUBLEND_ONE_ONE:
            custom = true;
            return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD,
                                              SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
        }
        return SDL_BLENDMODE_BLEND;
    }

    // A refused built-in mode fails with SDL's error; only the composed mode gets the ADD
    // fallback.
    bool SetTextureBlend(SDL_Texture* t, GpuBlend blend)
    {
        bool custom;
        if (SDL_SetTextureBlendMode(t, ToSdl(blend, custom)) == 0)
            return true;
        // Renderers without custom modes (the software one) add with the
        // source alpha as factor, the same sum for an opaque source.
        if (custom)
            return Check(SDL_SetTextureBlendMode(t, SDL_BLENDMODE_ADD));
        mError = SDL_GetError();
        return false;
    }

    bool SetDrawBlend(GpuBlend blend)
    {
        bool custom;
        if (SDL_SetRenderDrawBlendMode(mRenderer, ToSdl(blend, custom)) == 0)
            return true;
        if (custom)
            return Check(SDL_SetRenderDrawBlendMode(mRenderer, SDL_BLENDMODE_ADD));
        mError = SDL_GetError();
        return false;
    }

    // The software renderer's triangles sample a turned texture a little
    // off, and so does its own rotation for some positions. A quad turned by
    // a multiple of 90 degrees (or mirrored) at one texel a pixel is turned
    // here from the texture's pixels and copied straight. Corners in the
    // order of the source's top-left, top-right, bottom-left, bottom-right.
    bool CopyTurnedQuad(SDL_Texture* t, const GpuVertex* v)
    {
        // Needs the kept pixels, so only textures uploaded on the software renderer qualify. Every
        // check below that fails returns false and lets DrawTriangles try its next path.
        auto kept = mSoftwarePixels.find(t);
        if (kept == mSoftwarePixels.end())
            return false;
        for (int i = 1; i < 4; ++i)
            if (v[i].color != v[0].color)
                return false;
        // u may change only from corner 0 to corner 1, and v only from corner 0 to corner 2.
        // Below, both screen sides must lie along an axis, and corner 3 must close the
        // parallelogram within 0.001.
        if (v[0].u != v[2].u || v[1].u != v[3].u || v[0].v != v[1].v || v[2].v != v[3].v)
            return false;
        const float ux = v[1].x - v[0].x, uy = v[1].y - v[0].y; // along the texture's u
        const float vx = v[2].x - v[0].x, vy = v[2].y - v[0].y; // along v
        auto axis = [](float a, float b) { return std::fabs(a) < 1e-4f || std::fabs(b) < 1e-4f; };
        if (!axis(ux, uy) || !axis(vx, vy) || std::fabs(v[3].x - (v[1].x + vx)) > 1e-3f ||
            std::fabs(v[3].y - (v[1].y + vy)) > 1e-3f)
            return false;
        int tw = 0, th = 0;
        Uint32 format = 0;
        SDL_QueryTexture(t, &format, nullptr, &tw, &th);
        // The source rectangle must lie on whole texels and, as checked next, be as many texels
        // wide and high as the quad's screen sides are long: one texel to a pixel.
        const float su0 = v[0].u * tw, su1 = v[1].u * tw, sv0 = v[0].v * th, sv1 = v[2].v * th;
        auto whole = [](float a) { return std::fabs(a - std::round(a)) < 1e-3f; };
        if (!whole(su0) || !whole(su1) || !whole(sv0) || !whole(sv1) || su1 <= su0 || sv1 <= sv0)
            return false;
        const int sw = static_cast<int>(std::round(su1 - su0)), sh = static_cast<int>(std::round(sv1 - sv0));
        const float w = std::sqrt(ux * ux + uy * uy), h = std::sqrt(vx * vx + vy * vy);
        if (std::fabs(w - sw) > 1e-3f || std::fabs(h - sh) > 1e-3f)
            return false;
        // Unit steps of u and v on the screen, and the box the quad covers
        // (pixel edges; centres are on whole numbers).
        const int eux = ux > 0.5f ? 1 : (ux < -0.5f ? -1 : 0), euy = uy > 0.5f ? 1 : (uy < -0.5f ? -1 : 0);
        const int evx = vx > 0.5f ? 1 : (vx < -0.5f ? -1 : 0), evy = vy > 0.5f ? 1 : (vy < -0.5f ? -1 : 0);
        float minX = v[0].x, minY = v[0].y, maxX = v[0].x, maxY = v[0].y;
        for (int i = 1; i < 4; ++i) {
            minX = std::min(minX, v[i].x);
            minY = std::min(minY, v[i].y);
            maxX = std::max(maxX, v[i].x);
            maxY = std::max(maxY, v[i].y);
        }
        // Example: corners (9.5, 19.5), (9.5, 35.5), (1.5, 19.5), (1.5, 35.5) turn a 16 by 8 texel
        // source so that u runs down and v runs left. The box is then 8 wide and 16 high, starting
        // at (1.5, 19.5).
        const int bw = static_cast<int>(std::round(maxX - minX)), bh = static_cast<int>(std::round(maxY - minY));
        // Only a quad on whole pixels; the transform's rounding is taken out.
        if (bw <= 0 || bh <= 0 || !whole(minX + 0.5f) || !whole(minY + 0.5f))
            return false;
        // Corners must lie on pixel edges, which sit on halves; snapping removes float noise
        // within 0.001.
        minX = std::round(minX + 0.5f) - 0.5f;
        minY = std::round(minY + 0.5f) - 0.5f;
        const int bpp = SDL_BYTESPERPIXEL(format);
        const std::vector<uint8_t>& source = kept->second;
        std::vector<uint8_t> turned(static_cast<size_t>(bw) * bh * bpp);
        const int u0 = static_cast<int>(std::round(su0)), v0 = static_cast<int>(std::round(sv0));
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < bw; ++i) {
                // This pixel's centre, from the source's top-left corner.
                const float cx = minX + i + 0.5f - std::round(v[0].x + 0.5f) + 0.5f;
                const float cy = minY + j + 0.5f - std::round(v[0].y + 0.5f) + 0.5f;
                // Each destination pixel finds its source texel by projecting its centre onto the
                // unit steps. In the example, the top-left pixel's centre lies 7.5 left of and 0.5
                // below corner 0. That gives s 0 and r 7, the last source row, since v runs left.
                const int s = static_cast<int>(std::floor(cx * eux + cy * euy));
                const int r = static_cast<int>(std::floor(cx * evx + cy * evy));
                // A pixel that maps outside the source rectangle ends this path with false,
                // leaving the quad to the next path.
                if (s < 0 || r < 0 || s >= sw || r >= sh)
                    return false;
                std::memcpy(&turned[(static_cast<size_t>(j) * bw + i) * bpp],
                            &source[(static_cast<size_t>(v0 + r) * tw + u0 + s) * bpp], bpp);
            }
        // The turned pixels go into a temporary texture, drawn one texel to a pixel and destroyed
        // after the copy. The source's blend mode carries over, and so does the vertex colour, as
        // colour and alpha modulation.
        SDL_Texture* copy = SDL_CreateTexture(mRenderer, format, SDL_TEXTUREACCESS_STATIC, bw, bh);
        if (!copy) {
            mError = SDL_GetError();
            return false;
        }
        SDL_BlendMode blend = SDL_BLENDMODE_NONE;
        SDL_GetTextureBlendMode(t, &blend);
        SDL_SetTextureBlendMode(copy, blend);
        const uint32_t c = v[0].color;
        SDL_SetTextureColorMod(copy, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        SDL_SetTextureAlphaMod(copy, c >> 24);
        SDL_UpdateTexture(copy, nullptr, turned.data(), bw * bpp);
        // Adding 0.5 turns a pixel edge into SDL's coordinates: 1.5 becomes column 2.
        SDL_FRect dest{minX + 0.5f, minY + 0.5f, static_cast<float>(bw), static_cast<float>(bh)};
        const bool ok = Check(SDL_RenderCopyF(mRenderer, copy, nullptr, &dest));
        SDL_DestroyTexture(copy);
        return ok;
    }

    // The software renderer's own textured triangles sample the nearest
    // texel whatever the scale mode, and a stretched quad is rescaled
    // through its edges: rotated, stretched and cut pictures differ from
    // what a GPU draws. Here each pixel whose centre lies in a triangle
    // (ties to the top-left) samples the texture at that centre, bilinear or
    // nearest with clamped edges as a GPU does, modulated by the vertex
    // colour; the result is blended in one copy.
    bool DrawSampled(SDL_Texture* t, const GpuVertex* v, int count, const int* indices, int indexCount, bool linear)
    {
        // Only textures with kept ARGB8888 pixels, at least three vertices and one colour shared
        // by all of them qualify; other draws return false and move on.
        auto kept = mSoftwarePixels.find(t);
        if (kept == mSoftwarePixels.end() || count < 3)
            return false;
        int tw = 0, th = 0;
        Uint32 format = 0;
        SDL_QueryTexture(t, &format, nullptr, &tw, &th);
        if (format != SDL_PIXELFORMAT_ARGB8888)
            return false;
        for (int i = 1; i < count; ++i)
            if (v[i].color != v[0].color)
                return false;
        int targetW = 0, targetH = 0;
        if (SDL_Texture* target = SDL_GetRenderTarget(mRenderer))
            SDL_QueryTexture(target, nullptr, nullptr, &targetW, &targetH);
        else
            SDL_GetRendererOutputSize(mRenderer, &targetW, &targetH);
        float minX = v[0].x, minY = v[0].y, maxX = v[0].x, maxY = v[0].y;
        for (int i = 1; i < count; ++i) {
            minX = std::min(minX, v[i].x);
            minY = std::min(minY, v[i].y);
            maxX = std::max(maxX, v[i].x);
            maxY = std::max(maxY, v[i].y);
        }
        // Pixel centres lie on whole numbers, so the covered columns run from ceil(minX) to
        // floor(maxX): x from 2.3 to 5.8 covers columns 3 to 5. The target's size bounds them as
        // well.
        const int x0 = std::max(0, static_cast<int>(std::ceil(minX))), y0 = std::max(0, static_cast<int>(std::ceil(minY)));
        const int x1 = std::min(targetW - 1, static_cast<int>(std::floor(maxX)));
        const int y1 = std::min(targetH - 1, static_cast<int>(std::floor(maxY)));
        // A draw that covers no pixel centre on the target is done with nothing drawn.
        if (x1 < x0 || y1 < y0)
            return true;
        const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
        std::vector<uint32_t> out(static_cast<size_t>(bw) * bh, 0);
        const uint32_t* texels = reinterpret_cast<const uint32_t*>(kept->second.data());
        const uint32_t c = v[0].color;
        // Ordered by byte, low first, as texels are read: blue, green, red and alpha of the ARGB
        // colour.
        const uint32_t mod[4] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24};
        auto texel = [&](int x, int y) {
            x = std::clamp(x, 0, tw - 1);
            y = std::clamp(y, 0, th - 1);
            return texels[static_cast<size_t>(y) * tw + x];
        };
        auto sample = [&](float u, float w) -> uint32_t {
            float channel[4] = {0, 0, 0, 0};
            if (linear) {
                // Linear sampling weighs the four texels around the point, shifted half a texel so
                // that texel centres match: u 0.5 on a 4-wide texture gives sx 1.5, an even mix
                // across texels 1 and 2. Coordinates past the edge clamp to the edge texels.
                const float sx = u * tw - 0.5f, sy = w * th - 0.5f;
                const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
                const float fx = sx - ix, fy = sy - iy;
                const uint32_t p[4] = {texel(ix, iy), texel(ix + 1, iy), texel(ix, iy + 1), texel(ix + 1, iy + 1)};
                const float weight[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                for (int k = 0; k < 4; ++k)
                    for (int ch = 0; ch < 4; ++ch)
                        channel[ch] += weight[k] * static_cast<float>((p[k] >> (8 * ch)) & 0xFF);
            } else {
                const uint32_t p = texel(static_cast<int>(std::floor(u * tw)), static_cast<int>(std::floor(w * th)));
                for (int ch = 0; ch < 4; ++ch)
                    channel[ch] = static_cast<float>((p >> (8 * ch)) & 0xFF);
            }
            uint32_t result = 0;
            for (int ch = 0; ch < 4; ++ch) {
                // Each channel is rounded, then modulated: 200 with a modulating 128 gives 200 *
                // 128 / 255 = 100.
                const uint32_t value = static_cast<uint32_t>(channel[ch] + 0.5f) * mod[ch] / 255;
                result |= std::min<uint32_t>(value, 255) << (8 * ch);
            }
            return result;
        };
        // Indices are taken in threes, and a trailing one or two are ignored. Triangles of zero
        // area are skipped; those of negative area have two corners swapped, so the edge values
        // below are positive inside.
        for (int i = 0; i + 2 < indexCount; i += 3) {
            const GpuVertex* a = &v[indices[i]];
            const GpuVertex* b = &v[indices[i + 1]];
            const GpuVertex* d = &v[indices[i + 2]];
            float area = (b->x - a->x) * (d->y - a->y) - (b->y - a->y) * (d->x - a->x);
            if (area == 0)
                continue;
            if (area < 0) {
                std::swap(b, d);
                area = -area;
            }
            // Edge e from p to q: positive inside; a pixel on it belongs to
            // the triangle on one side only.
            auto edge = [](const GpuVertex* p, const GpuVertex* q, float x, float y) {
                const float dx = q->x - p->x, dy = q->y - p->y;
                const float e = dx * (y - p->y) - dy * (x - p->x);
                if (e != 0)
                    return e;
                // A pixel exactly on an edge counts as inside only when the edge runs upward, or
                // rightward when level. An edge shared by two triangles runs the other way in the
                // other triangle, so exactly one of them takes the pixel.
                return (dy < 0 || (dy == 0 && dx > 0)) ? 0.0f : -1.0f;
            };
            const int tx0 = std::max(x0, static_cast<int>(std::ceil(std::min({a->x, b->x, d->x}))));
            const int tx1 = std::min(x1, static_cast<int>(std::floor(std::max({a->x, b->x, d->x}))));
            const int ty0 = std::max(y0, static_cast<int>(std::ceil(std::min({a->y, b->y, d->y}))));
            const int ty1 = std::min(y1, static_cast<int>(std::floor(std::max({a->y, b->y, d->y}))));
            for (int y = ty0; y <= ty1; ++y)
                for (int x = tx0; x <= tx1; ++x) {
                    const float px = static_cast<float>(x), py = static_cast<float>(y);
                    // Each value belongs to the edge opposite a vertex, so wa belongs to a. A
                    // pixel is drawn only where all three values are non-negative.
                    const float wa = edge(b, d, px, py), wb = edge(d, a, px, py), wd = edge(a, b, px, py);
                    if (wa < 0 || wb < 0 || wd < 0)
                        continue;
                    // Barycentric weights from the exact edge values.
                    const float ea = (d->x - b->x) * (py - b->y) - (d->y - b->y) * (px - b->x);
                    const float eb = (a->x - d->x) * (py - d->y) - (a->y - d->y) * (px - d->x);
                    // The weights sum to 1; at vertex a, la is 1 and u, v are a's own.
                    const float la = ea / area, lb = eb / area, ld = 1 - la - lb;
                    const float u = la * a->u + lb * b->u + ld * d->u;
                    const float w = la * a->v + lb * b->v + ld * d->v;
                    out[static_cast<size_t>(y - y0) * bw + (x - x0)] = sample(u, w);
                }
        }
        // The sampled box goes out as one temporary texture at (x0, y0), one texel to a pixel,
        // with the source's blend mode; the vertex colour is already in the texels.
        SDL_Texture* copy = SDL_CreateTexture(mRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, bw, bh);
        if (!copy) {
            mError = SDL_GetError();
            return false;
        }
        SDL_BlendMode blend = SDL_BLENDMODE_NONE;
        SDL_GetTextureBlendMode(t, &blend);
        SDL_SetTextureBlendMode(copy, blend);
        SDL_UpdateTexture(copy, nullptr, out.data(), bw * 4);
        SDL_Rect dest{x0, y0, bw, bh};
        const bool ok = Check(SDL_RenderCopy(mRenderer, copy, nullptr, &dest));
        SDL_DestroyTexture(copy);
        return ok;
    }

    // SDL takes texture coordinates only inside the texture. An axis-aligned
    // quad (corners top-left, top-right, bottom-left, bottom-right of the
    // source) reaching beyond is cut where it leaves, and the parts outside
    // repeat the edge texels, as clamped addressing does. False when the
    // quad is inside (or of another form).
    bool SplitOutsideTexture(GpuTexture texture, const GpuVertex* v, GpuBlend blend, bool linear)
    {
        bool outside = false;
        for (int i = 0; i < 4; ++i)
            if (v[i].u < 0 || v[i].u > 1 || v[i].v < 0 || v[i].v > 1)
                outside = true;
        if (!outside || v[0].y != v[1].y || v[2].y != v[3].y || v[0].x != v[2].x || v[1].x != v[3].x ||
            v[0].u != v[2].u || v[1].u != v[3].u || v[0].v != v[1].v || v[2].v != v[3].v)
            return false;
        // Where along each side the coordinate crosses 0 or 1.
        auto cuts = [](float a, float b) {
            // Equal coordinates give no cut, leaving that side whole. A cut falling exactly at an
            // end is dropped, since 0 and 1 are already in the list.
            std::vector<float> t{0.0f, 1.0f};
            for (float edge : {0.0f, 1.0f})
                if (a != b) {
                    const float at = (edge - a) / (b - a);
                    if (at > 0 && at < 1)
                        t.push_back(at);
                }
            std::sort(t.begin(), t.end());
            return t;
        };
        const std::vector<float> across = cuts(v[0].u, v[1].u), down = cuts(v[0].v, v[2].v);
        static const int strip[6] = {0, 1, 3, 0, 3, 2};
        for (size_t j = 0; j + 1 < down.size(); ++j)
            for (size_t i = 0; i + 1 < across.size(); ++i) {
                GpuVertex q[4];
                for (int k = 0; k < 4; ++k) {
                    // Bit 0 of k picks the column's right cut and bit 1 the row's lower one,
                    // matching the corner order.
                    const float ta = across[i + (k & 1)], tb = down[j + (k >> 1)];
                    q[k].x = v[0].x + (v[1].x - v[0].x) * ta;
                    q[k].y = v[0].y + (v[2].y - v[0].y) * tb;
                    q[k].u = std::clamp(v[0].u + (v[1].u - v[0].u) * ta, 0.0f, 1.0f);
                    q[k].v = std::clamp(v[0].v + (v[2].v - v[0].v) * tb, 0.0f, 1.0f);
                    q[k].color = v[0].color;
                }
                // A piece with no width or height on screen is skipped.
                if (q[1].x == q[0].x || q[2].y == q[0].y)
                    continue;
                if (!DrawTriangles(texture, q, 4, strip, 6, blend, linear))
                    return true; // the error is set; the draw is over
            }
        return true;
    }

    // The software renderer's untextured triangles leave the blend mode
    // aside; a one-coloured rectangle is a fill, which keeps it.
    // Its own triangles come out a pixel short on the right and bottom for
    // a rectangle whose corners are given round it (a clipped polygon).
    bool FillAlignedQuad(const GpuVertex* v)
    {
        for (int i = 1; i < 4; ++i)
            if (v[i].color != v[0].color)
                return false;
        float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
        for (int i = 1; i < 4; ++i) {
            minX = std::min(minX, v[i].x);
            maxX = std::max(maxX, v[i].x);
            minY = std::min(minY, v[i].y);
            maxY = std::max(maxY, v[i].y);
        }
        if (maxX <= minX || maxY <= minY)
            return false;
        // Every vertex a different corner.
        int corners = 0;
        for (int i = 0; i < 4; ++i) {
            if ((v[i].x != minX && v[i].x != maxX) || (v[i].y != minY && v[i].y != maxY))
                return false;
            corners |= 1 << ((v[i].x == maxX ? 1 : 0) + (v[i].y == maxY ? 2 : 0));
        }
        if (corners != 15)
            return false;
        const uint32_t c = v[0].color;
        // Corners on pixel edges map to whole pixels: x from -0.5 to 9.5 gives a rect starting at
        // 0, 10 wide, covering columns 0 to 9.
        SDL_FRect rect{minX + 0.5f, minY + 0.5f, maxX - minX, maxY - minY};
        return Check(SDL_SetRenderDrawColor(mRenderer, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24)) &&
               Check(SDL_RenderFillRectF(mRenderer, &rect));
    }

    // Corners top-left, top-right, bottom-left, bottom-right with texture
    // coordinates along the same axes: cut to the target, coordinates
    // following. False when the quad is not of that form or needs no cut.
    bool ClipAlignedQuad(const GpuVertex* v, GpuVertex* out)
    {
        if (v[0].y != v[1].y || v[2].y != v[3].y || v[0].x != v[2].x || v[1].x != v[3].x || v[0].v != v[1].v ||
            v[2].v != v[3].v || v[0].u != v[2].u || v[1].u != v[3].u || v[1].x <= v[0].x || v[2].y <= v[0].y)
            return false;
        int w = 0, h = 0;
        if (SDL_Texture* target = SDL_GetRenderTarget(mRenderer))
            SDL_QueryTexture(target, nullptr, nullptr, &w, &h);
        else
            SDL_GetRendererOutputSize(mRenderer, &w, &h);
        // Pixel edges in the vertices' terms (centres on whole numbers).
        const float left = -0.5f, top = -0.5f, right = w - 0.5f, bottom = h - 0.5f;
        float x0 = v[0].x, x1 = v[1].x, y0 = v[0].y, y1 = v[2].y;
        // A quad already inside the target needs no cut and goes to SDL as it is.
        if (x0 >= left && y0 >= top && x1 <= right && y1 <= bottom)
            return false;
        float u0 = v[0].u, u1 = v[1].u, t0 = v[0].v, t1 = v[2].v;
        const float du = (u1 - u0) / (x1 - x0), dv = (t1 - t0) / (y1 - y0);
        if (x0 < left) { u0 += (left - x0) * du; x0 = left; }
        if (x1 > right) { u1 -= (x1 - right) * du; x1 = right; }
        if (y0 < top) { t0 += (top - y0) * dv; y0 = top; }
        if (y1 > bottom) { t1 -= (y1 - bottom) * dv; y1 = bottom; }
        // A quad wholly outside the target collapses to zero size at the clamped corner, so
        // nothing is drawn.
        if (x1 <= x0 || y1 <= y0) {
            x1 = x0;
            y1 = y0;
        }
        out[0] = GpuVertex{x0, y0, v[0].color, u0, t0};
        out[1] = GpuVertex{x1, y0, v[1].color, u1, t0};
        out[2] = GpuVertex{x0, y1, v[2].color, u0, t1};
        out[3] = GpuVertex{x1, y1, v[3].color, u1, t1};
        return true;
    }

    // The pixels the 2D path's line walk lights from (x0, y0) to (x1, y1),
    // both ends included, as (x << 32 | y).
    static void WalkSegment(double x0, double y0, double x1, double y1, std::vector<uint64_t>& out)
    {
        const bool xMajor = std::fabs(x1 - x0) > std::fabs(y1 - y0);
        double maj0 = xMajor ? x0 : y0, min0 = xMajor ? y0 : x0;
        double maj1 = xMajor ? x1 : y1, min1 = xMajor ? y1 : x1;
        if (maj1 < maj0) {
            std::swap(maj0, maj1);
            std::swap(min0, min1);
        }
        const double majorDelta = std::fabs(maj1 - maj0), minorDelta = std::fabs(min1 - min0);
        const int a = static_cast<int>(majorDelta), b = static_cast<int>(minorDelta);
        const int minorStep = min1 >= min0 ? 1 : -1;
        int major = static_cast<int>(maj0), minor = static_cast<int>(min0);
        const double frac = min0 - std::trunc(min0);
        int decision = static_cast<int>(2 * minorDelta - majorDelta + frac * 2 * minorDelta);
        const int minorLow = static_cast<int>(std::min(min0, min1)), minorHigh = static_cast<int>(std::max(min0, min1));
        while (true) {
            const int px = xMajor ? major : minor, py = xMajor ? minor : major;
            // x goes into the high 32 bits through uint32_t, so a negative coordinate keeps its
            // bits for DrawLines to unpack.
            out.push_back((static_cast<uint64_t>(static_cast<uint32_t>(px)) << 32) | static_cast<uint32_t>(py));
            if (major + 1 > maj1)
                break;
            if (decision < 1) {
                decision += 2 * b;
            } else {
                const int next = minor + minorStep;
                if (next < minorLow || next > minorHigh)
                    break;
                minor = next;
                decision += 2 * (b - a);
            }
            ++major;
        }
    }

    // 16-bit texels as ARGB8888, each channel's bits repeated below as a GPU
    // reads them (white stays white).
    static void Widen(SDL_Texture* t, uint32_t format, const void* pixels, int pitch, std::vector<uint32_t>& out)
    {
        int w = 0, h = 0;
        SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
        out.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = row[x];
                uint32_t a, r, g, b;
                if (format == GPUFORMAT_RGB565) {
                    a = 255;
                    r = (p >> 11) & 0x1F;
                    r = (r << 3) | (r >> 2);
                    g = (p >> 5) & 0x3F;
                    g = (g << 2) | (g >> 4);
                    b = p & 0x1F;
                    b = (b << 3) | (b >> 2);
                } else {
                    a = ((p >> 12) & 0xF) * 17;
                    r = ((p >> 8) & 0xF) * 17;
                    g = ((p >> 4) & 0xF) * 17;
                    b = (p & 0xF) * 17;
                }
                out[static_cast<size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }

    // True for SDL's OpenGL drivers, whose names begin with "opengl", such as "opengl" and
    // "opengles2".
    bool IsGL() const { return mInfo.mName.rfind("opengl", 0) == 0; }

    // On failure, mInfo keeps its defaults and mSoftware stays false. Only the three formats
    // GpuRenderer names are recorded, and the GL identity strings are read only when a GL context
    // is current.
    void ReadInfo()
    {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(mRenderer, &info) != 0)
            return;
        mInfo.mName = info.name ? info.name : "";
        mSoftware = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        mInfo.mMaxTextureWidth = info.max_texture_width;
        mInfo.mMaxTextureHeight = info.max_texture_height;
        for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
            switch (info.texture_formats[i]) {
            case SDL_PIXELFORMAT_ARGB8888: mInfo.mFormats |= GPUFORMAT_ARGB8888; break;
            case SDL_PIXELFORMAT_ARGB4444: mInfo.mFormats |= GPUFORMAT_ARGB4444; break;
            case SDL_PIXELFORMAT_RGB565: mInfo.mFormats |= GPUFORMAT_RGB565; break;
            default: break;
            }
        }
        if (IsGL() && SDL_GL_GetCurrentContext()) {
            auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
            auto text = [&](unsigned name) {
                const unsigned char* s = getString ? getString(name) : nullptr;
                return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
            };
            mInfo.mGLVendor = text(GL_VENDOR_);
            mInfo.mGLRenderer = text(GL_RENDERER_);
            mInfo.mGLVersion = text(GL_VERSION_);
        }
    }

    // Lose and the destructor call this while the renderer is still set, so the SDL textures are
    // destroyed; the bookkeeping is cleared in every case.
    void FreeTextures()
    {
        if (mRenderer)
            for (SDL_Texture* t : mTextures)
                SDL_DestroyTexture(t);
        mTextures.clear();
        mSoftwarePixels.clear();
        mWidened.clear();
    }

    SDL_Renderer* mRenderer = nullptr;
    bool mSoftware = false;
    SDL_Window* mWindow = nullptr;      // null for the off-screen renderer
    SDL_Surface* mOwnSurface = nullptr; // the off-screen renderer's memory
    SDL_Window* mOwnWindow = nullptr;   // the hidden window's, destroyed with it
    GpuInfo mInfo;
    std::string mError;
    // Every texture made through CreateTexture and not yet destroyed; Known() checks handles
    // against it.
    std::unordered_set<SDL_Texture*> mTextures;
    // Used on the software renderer only: each texture's last upload, with rows packed, read by
    // CopyTurnedQuad and DrawSampled.
    std::unordered_map<SDL_Texture*, std::vector<uint8_t>> mSoftwarePixels;
    std::unordered_map<SDL_Texture*, uint32_t> mWidened; // 16-bit textures kept in 32 bits, by format
    std::vector<SDL_Vertex> mVertices;
};

} // namespace

// A width or height below 1 becomes 1, so 0 by 0 still gets a 1 by 1 surface. The new object owns
// the surface and has no window, so Show presents nothing.
std::unique_ptr<GpuRenderer> GpuRenderer::CreateSoftware(int width, int height, std::string& error)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        error = SDL_GetError();
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return std::make_unique<SdlGpuRenderer>(renderer, nullptr, surface);
}

// The window's own renderer is borrowed: the destructor resets its target but leaves it alive, and
// it is dropped when GpuRendererWindowClosing reports that renderer.
std::unique_ptr<GpuRenderer> GpuRenderer::ForWindow(NativeWindow* window, std::string& error)
{
    if (!window) {
        error = "no window";
        return nullptr;
    }
    SDL_Renderer* renderer = static_cast<SDL_Renderer*>(window->EnsureRenderer(error));
    if (!renderer)
        return nullptr;
    return std::make_unique<SdlGpuRenderer>(renderer, static_cast<SDL_Window*>(window->SdlWindow()), nullptr);
}

// Makes a hidden window with an accelerated renderer that supports render targets, falls back to
// the software renderer, and owns both.
std::unique_ptr<GpuRenderer> GpuRenderer::ForHiddenWindow(int width, int height, std::string& error)
{
    if (!StartVideo()) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, std::max(width, 1),
                                          std::max(height, 1), SDL_WINDOW_HIDDEN);
    if (!window) {
        error = SDL_GetError();
        return nullptr;
    }
    // The GPU, as NativeWindow::EnsureRenderer asks for it (SDL_RENDER_DRIVER
    // in the environment still wins).
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    // The hint stays "software" once this returns.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) {
        error = SDL_GetError();
        SDL_DestroyWindow(window);
        return nullptr;
    }
    auto r = std::make_unique<SdlGpuRenderer>(renderer, window, nullptr);
    // mWindow is set as well, so Show presents to the hidden window.
    r->TakeWindow(window);
    return r;
}

// A null renderer is ignored. Every listed instance is told, and only the one holding this
// SDL_Renderer drops it. Holding the lock makes a destructor on another thread wait until the walk
// is done.
void GpuRendererWindowClosing(void* sdlRenderer)
{
    if (!sdlRenderer)
        return;
    std::lock_guard<std::mutex> lock(gRenderersLock);
    for (SdlGpuRenderer* r : gRenderers)
        r->Lose(static_cast<SDL_Renderer*>(sdlRenderer));
}

} // namespace Kivo
