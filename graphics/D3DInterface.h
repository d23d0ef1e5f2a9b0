#pragma once
#include "graphics/Color.h"
#include "graphics/Point.h"
#include "graphics/Rect.h"
#include "graphics/Span.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Kivo {

class DDInterface;
class GpuRenderer;
class Image;
class KivoAppBase;
class MemoryImage;

// One texture of an image's grid.
struct TexturePiece {
    void* mTexture = nullptr; // a GpuTexture
    int mWidth = 0;
    int mHeight = 0;
};

// An image's textures: the image cut into a grid of pieces that each fit the
// device's texture limits. Made, refreshed and destroyed by D3DInterface.
struct TextureData {
    std::vector<TexturePiece> mPieces; // row-major over the grid
    void* mPalette = nullptr;          // palette textures are not offered: always null
    int mImageWidth = 0;
    int mImageHeight = 0;
    int mColumns = 0;
    int mRows = 0;
    int mPieceWidth = 64;
    int mPieceHeight = 64;
    int mBitsChangedCount = 0;
    int mTextureMemory = 0;
    float mMaxU = 0;
    float mMaxV = 0;
    int mFormat = 0; // 0 = no textures
    uint32_t mImageTextureFlags = 0;
    // How often pieces were created and filled; the memory report and the
    // tests read them.
    int mCreateCount = 0;
    int mUploadCount = 0;
};

// A 3 x 3 homogeneous 2D transform, row-major, acting on column vectors.
struct Matrix3 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    static Matrix3 Translate(float tx, float ty);
    static Matrix3 Scale(float sx, float sy);
    static Matrix3 Rotate(float angle);
    Matrix3 operator*(const Matrix3& o) const;
    void Apply(float x, float y, float& outX, float& outY) const;
};

// The 3D path: draws the screen as textured, vertex-coloured triangles into a
// render-target texture of the GPU renderer. Every failure of the renderer
// becomes the shared 3D error text and the registry value
// "Test3D\RuntimeError"; the display sees the text at its next Redraw and
// goes back to 2D.
class D3DInterface {
public:
    enum {
        FORMAT_A8R8G8B8 = 1,
        FORMAT_A4R4G4B4 = 2,
        FORMAT_R5G6B5 = 4,
        FORMAT_PALETTE8 = 8,
    };
    // Blend factors as the device states name them.
    enum { D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6 };

    // Device limits and formats, set at initialisation.
    static int sMinTextureWidth;
    static int sMinTextureHeight;
    static int sMaxTextureWidth;
    static int sMaxTextureHeight;
    static int sMaxTextureAspectRatio;
    static uint32_t sSupportedTextureFormats;

    int mWidth = 640;
    int mHeight = 480;
    void* mWindow = nullptr; // a NativeWindow, or null (an off-screen renderer)
    DDInterface* mDisplay = nullptr;
    KivoAppBase* mApp = nullptr;
    std::unique_ptr<GpuRenderer> mRenderer; // the device
    void* mDrawSurface = nullptr;           // the screen: a render-target texture
    Rect mViewport;
    bool mWindowed = true;
    std::set<MemoryImage*> mImageSet;
    bool mSceneBegun = false;
    int mSrcBlend = D3DBLEND_SRCALPHA;
    int mDestBlend = D3DBLEND_INVSRCALPHA;
    bool mLinearFilter = false;

    // Makes the device for a window (null: off screen) of the display's size.
    // Tests put stand-ins here; the default takes the window's renderer or an
    // off-screen software one.
    using RendererFactory = std::function<std::unique_ptr<GpuRenderer>(void* window, int width, int height,
                                                                       std::string& error)>;
    static RendererFactory sRendererFactory;
    static std::unique_ptr<GpuRenderer> MakeRenderer(void* window, int width, int height, std::string& error);
    // The same driver as a window's device, on a hidden window of its own (the
    // factory is asked with no window).
    static std::unique_ptr<GpuRenderer> MakeHiddenRenderer(int width, int height, std::string& error);

    // The last failure of the 3D path; empty while all is well.
    static std::string& ErrorText();

    D3DInterface();
    D3DInterface(const D3DInterface&) = delete;
    D3DInterface& operator=(const D3DInterface&) = delete;
    virtual ~D3DInterface();

    bool Init(DDInterface* display);
    bool InitDevice();
    bool BeginScene();
    // The display's Redraw closes the frame's scene.
    void EndScene();
    void Shutdown();
    void Remove3DData(MemoryImage* image);

    void Blt(Image* image, float x, float y, const Rect& srcRect, const Color& color, int drawMode, bool linear);
    void BltTransformed(Image* image, const Rect* clipRect, const Color& color, int drawMode, const Rect& srcRect,
                        const Matrix3& transform, bool linear);
    void BltMirror(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode);
    void StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect* clipRect,
                    const Color& color, int drawMode, bool fastStretch, bool mirror);
    void BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect* clipRect, const Color& color,
                    int drawMode, double angle, float centerX, float centerY);
    void BltClipF(Image* image, float x, float y, const Rect& srcRect, const Rect* clipRect, const Color& color,
                  int drawMode);
    // StretchBlt mirrored, drawn as quads whose corners stay in screen order
    // with the texture coordinates reversed (renderers sample a quad whose
    // corners run backwards less exactly).
    void StretchBltMirrorAligned(Image* image, const Rect& destRect, const Rect& srcRect, const Rect* clipRect,
                                 const Color& color, int drawMode, bool fastStretch);
    void FillRect(const Rect& rect, const Color& color, int drawMode);
    void DrawLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode);
    void FillPoly(const Point* vertices, int count, const Rect* clipRect, const Color& color, int drawMode, int tx,
                  int ty);
    // Rows of pixels (y, x, width) in one colour: the quads a FillRect of
    // each would draw.
    void FillSpans(const Span* spans, int count, const Color& color, int drawMode);
    void SetBlendMode(int drawMode);
    void SetLinearFilter(bool linear);

    // Shows the drawn screen in the window with the cursor image centred on
    // (cursorX, cursorY) on top; false (with the error text set) on failure.
    bool Present(Image* cursor, int cursorX, int cursorY);
    // The screen as 0xAARRGGBB pixels, for screenshots and tests.
    bool ReadScreen(std::vector<uint32_t>& pixels);

    // Makes or refreshes the image's textures; false when it has none to draw.
    bool PrepareTextures(MemoryImage* image);

    // The texture size for a wanted size: a good size from the table (or a
    // power of two for edges and "minsubdivide"), within the device limits.
    static void GetBestTextureDimensions(int& width, int& height, bool isEdge, uint32_t textureFlags);
    // Sizes the grid of pieces for the image size (textures are not made).
    static void ComputeGrid(TextureData& data, int imageWidth, int imageHeight, uint32_t textureFlags);
    // Bytes a texel takes in a format.
    static int BytesPerTexel(int format);

private:
    bool Check(bool ok, const std::string& step, int32_t code = 0);
    void ReleaseTextures(TextureData* data);
    bool UploadPiece(MemoryImage* image, TextureData* data, int col, int row, const uint32_t* pixels);
    bool DrawQuad(void* texture, const float* xs, const float* ys, const float* us, const float* vs,
                  uint32_t color, const Rect* clipRect, const char* stripStep, const char* fanStep);

    // Moves the sampling of the transformed draws, in texels (see StretchBlt).
    float mTexelShiftU = 0;
    float mTexelShiftV = 0;
    // Pixels the picture's outer edges move in (see BltRotated).
    float mEdgeInset = 0;
    void* mCursorTexture = nullptr;
    Image* mCursorImage = nullptr;
    int mCursorBitsChangedCount = -1;
    std::vector<uint32_t> mScratch;
};

} // namespace Kivo
