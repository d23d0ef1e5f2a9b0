/*
 * Draws images and primitives through a GPU renderer, keeping each MemoryImage's pixels as a grid
 * of textures no larger than the renderer allows. Init copies the window and size from a display,
 * and InitDevice makes the renderer and a screen-sized ARGB render target and sets the static
 * texture limits. Each draw call first opens a scene with BeginScene, then PrepareTextures builds
 * or refreshes the image's texture grid, and ForEachPiece walks the grid so that DrawQuad can send
 * one quad per piece, clipped to an optional rectangle. Present ends the scene and shows the draw
 * surface with an optional cursor overlay, and ReadScreen copies it back into memory. Any failing
 * step goes through Check, which records the process-wide error text, after which BeginScene
 * refuses every later draw until the next Init. mEdgeInset and the texel shifts are set just
 * around one BltTransformed call and reset to zero after it.
 */
#include "graphics/D3DInterface.h"

#include "app/KivoAppBase.h"
#include "graphics/DDInterface.h"
#include "graphics/DXResult.h"
#include "graphics/DrawMode.h"
#include "graphics/MemoryImage.h"
#include "platform/GpuRenderer.h"
#include "platform/NativeWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kivo {

// Set by Check whenever a step of the 3D path fails.
extern bool gD3DProblem;

// These defaults of 64 for both minimum and maximum, with an aspect ratio of 1 (square textures
// only), hold until InitDevice reads the renderer's limits.
int D3DInterface::sMinTextureWidth = 64;
int D3DInterface::sMinTextureHeight = 64;
int D3DInterface::sMaxTextureWidth = 64;
int D3DInterface::sMaxTextureHeight = 64;
int D3DInterface::sMaxTextureAspectRatio = 1;
// A bitmask of FORMAT_ flags. It stays zero until InitDevice runs, so before then PrepareTextures
// falls through to FORMAT_A4R4G4B4.
uint32_t D3DInterface::sSupportedTextureFormats = 0;
// When set, MakeRenderer and MakeHiddenRenderer call it instead of the platform renderers. The
// hidden form passes a null window.
D3DInterface::RendererFactory D3DInterface::sRendererFactory;

namespace {

// The owner of each image's textures, so that an image going away (or
// dropping its extra data) frees them through the right renderer.
struct OwnedTextureData : TextureData {
    // The interface whose renderer created the textures. PrepareTextures compares it with this to
    // notice data left by another instance.
    D3DInterface* mOwner = nullptr;
};

// Init installs this as MemoryImage::sReleaseTexturesHook. It relies on every mTextureData being
// an OwnedTextureData, as PrepareTextures makes them, so that the owner named in the data frees
// the textures.
void ReleaseImageTextures(MemoryImage* image)
{
    if (image->mTextureData)
        static_cast<OwnedTextureData*>(image->mTextureData)->mOwner->Remove3DData(image);
}

// Packs into 0xAARRGGBB with each channel clamped to 0-255, so an out-of-range channel cannot
// spill into its neighbour's byte. For example, red 300 is packed as 0xFF.
uint32_t Argb(const Color& c)
{
    auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return (clamp(c.alpha) << 24) | (clamp(c.red) << 16) | (clamp(c.green) << 8) | clamp(c.blue);
}

// Returns the smallest power of two not below v, so 100 gives 128. Any v of 1 or less gives 1.
int PowerOfTwoAtLeast(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Zero and negative values are never powers of two here.
bool IsPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// Good texture sizes for 0..1023: the next power of two when it wastes less
// than 65 texels, else a smaller power of two that leaves a small or
// power-of-two remainder for the edge piece.
const int* GoodSizeTable()
{
    // The table is filled on the first call and reused after that.
    static int table[1024];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < 1024; ++i) {
            // Index 0 is treated as 1, so table[0] is 1.
            const int c = PowerOfTwoAtLeast(std::max(i, 1));
            // For example, i = 100 gives c = 128, which wastes 28 texels, so the entry is 128.
            if (c - i < 65) {
                table[i] = c;
                continue;
            }
            // For example, i = 300 gives c = 512, which wastes 212 texels. With d = 256 the
            // remainder is 300 % 256 = 44, which is 63 or less, so the loop stops at once and the
            // entry is 256, leaving a 44-texel edge piece.
            int d = c / 2;
            while (d > 1 && i % d > 63 && !IsPowerOfTwo(i % d))
                d /= 2;
            table[i] = d;
        }
        built = true;
    }
    return table;
}

} // namespace

// A polygon vertex being clipped. Its texture coordinates are interpolated along with its
// position, so the texture stays attached to the cut edges.
struct ClipVertex {
    float x, y, u, v;
};

// ---------------------------------------------------------------------------
// Matrices.

Matrix3 Matrix3::Translate(float tx, float ty)
{
    // The matrix is an affine row-major form: column 2 holds the translation, as Apply reads it.
    // The entries not set here are those of a default-constructed Matrix3.
    Matrix3 r;
    r.m[0][2] = tx;
    r.m[1][2] = ty;
    return r;
}

Matrix3 Matrix3::Scale(float sx, float sy)
{
    Matrix3 r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    return r;
}

// With screen y pointing down, a positive angle turns points clockwise. BltRotated negates its
// angle for this reason.
Matrix3 Matrix3::Rotate(float angle)
{
    Matrix3 r;
    const float c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][1] = -s;
    r.m[1][0] = s;
    r.m[1][1] = c;
    return r;
}

// The usual 3x3 product, so A * B applies B first. The chains in the Blt methods therefore read
// from right to left.
Matrix3 Matrix3::operator*(const Matrix3& o) const
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
}

// Treats the point as (x, y, 1) and ignores the bottom row.
void Matrix3::Apply(float x, float y, float& outX, float& outY) const
{
    outX = m[0][0] * x + m[0][1] * y + m[0][2];
    outY = m[1][0] * x + m[1][1] * y + m[1][2];
}

// ---------------------------------------------------------------------------
// Life cycle.

std::string& D3DInterface::ErrorText()
{
    // There is one text for the whole process. While it is non-empty BeginScene refuses to draw,
    // and Init clears it.
    static std::string text;
    return text;
}

// Tries the factory first, then a renderer for the given window, and a software renderer of the
// given size when there is no window.
std::unique_ptr<GpuRenderer> D3DInterface::MakeRenderer(void* window, int width, int height, std::string& error)
{
    if (sRendererFactory)
        return sRendererFactory(window, width, height, error);
    if (window)
        return GpuRenderer::ForWindow(static_cast<NativeWindow*>(window), error);
    return GpuRenderer::CreateSoftware(width, height, error);
}

std::unique_ptr<GpuRenderer> D3DInterface::MakeHiddenRenderer(int width, int height, std::string& error)
{
    if (sRendererFactory)
        return sRendererFactory(nullptr, width, height, error);
    return GpuRenderer::ForHiddenWindow(width, height, error);
}

D3DInterface::D3DInterface() = default;

D3DInterface::~D3DInterface()
{
    // Shutdown frees every image's textures and the cursor and draw surface before the renderer
    // goes.
    Shutdown();
}

bool D3DInterface::Check(bool ok, const std::string& step, int32_t code)
{
    // A code of 0 is reported as DDERR_GENERIC. For example, a failed Clear records "Clear: "
    // followed by that code's name. The text is also written under Test3D\RuntimeError when an app
    // is known.
    if (ok)
        return true;
    ErrorText() = step + ": " + DirectXResultName(code ? code : DDERR_GENERIC);
    if (mApp)
        mApp->RegistryWriteString("Test3D\\RuntimeError", ErrorText());
    gD3DProblem = true;
    return false;
}

bool D3DInterface::Init(DDInterface* display)
{
    // The hook is installed before any texture exists, so images freed later release their
    // textures through their owner.
    MemoryImage::sReleaseTexturesHook = &ReleaseImageTextures;
    // Clearing the error lets a new device draw after an earlier one failed.
    ErrorText().clear();
    mDisplay = display;
    mApp = display ? display->mApp : nullptr;
    // Without a display, mWindow, mWidth and mHeight keep their current values.
    if (display) {
        mWindow = display->mWindow;
        mWidth = display->mWidth;
        mHeight = display->mHeight;
        mWindowed = display->mWindowed;
        // A display without a draw surface stops initialisation with DDERR_NOTINITIALIZED.
        if (!Check(display->mDrawSurface != nullptr, "Query DrawSurface", DDERR_NOTINITIALIZED))
            return false;
    }
    return InitDevice();
}

bool D3DInterface::InitDevice()
{
    std::string error;
    // The renderer-side error text is not used; Check records its own step name instead.
    mRenderer = MakeRenderer(mWindow, mWidth, mHeight, error);
    if (!Check(mRenderer != nullptr, "QueryInterface IID_IDirect3D7"))
        return false;
    // This screen-sized ARGB texture receives every draw once it is made the target below, and
    // Present shows it.
    mDrawSurface = mRenderer->CreateTexture(GPUFORMAT_ARGB8888, mWidth, mHeight, true);
    if (!Check(mDrawSurface != nullptr, "CreateDevice IID_IDirect3DHALDevice", DDERR_OUTOFMEMORY))
        return false;

    const GpuInfo& info = mRenderer->Info();
    // A maximum width of 0 means the renderer gave no limits.
    if (info.mMaxTextureWidth == 0) {
        // No limits given: the safe defaults.
        sMinTextureWidth = sMinTextureHeight = 64;
        sMaxTextureWidth = sMaxTextureHeight = 64;
        sMaxTextureAspectRatio = 1;
    } else {
        // With limits given, a texture may be as small as 1 texel and as large as the renderer
        // allows, capped at 1024 because GoodSizeTable covers only 0-1023.
        sMinTextureWidth = sMinTextureHeight = 1;
        sMaxTextureWidth = std::min(info.mMaxTextureWidth, 1024);
        // The height is kept at 1 or more even if the renderer reports 0.
        sMaxTextureHeight = std::min(std::max(info.mMaxTextureHeight, 1), 1024);
        sMaxTextureAspectRatio = 65536; // the renderer sets no aspect limit
    }
    // There are no palette textures.
    sSupportedTextureFormats = info.mFormats & (FORMAT_A8R8G8B8 | FORMAT_A4R4G4B4 | FORMAT_R5G6B5);

    mViewport = Rect(0, 0, mWidth, mHeight);
    // Clearing to opaque black gives the first frame a defined background.
    if (!Check(mRenderer->SetTarget(mDrawSurface), "SetRenderTarget") ||
        !Check(mRenderer->Clear(0xFF000000), "Clear"))
        return false;
    return true;
}

bool D3DInterface::BeginScene()
{
    // While minimised, with no renderer, or after any recorded error this returns false, and every
    // draw method then returns without drawing.
    if (mApp && mApp->mMinimized)
        return false;
    if (!mRenderer || !ErrorText().empty())
        return false;
    // Later calls in the same scene change nothing, so blend and filter states set by earlier
    // draws stay.
    if (mSceneBegun)
        return true;
    if (!Check(mRenderer->SetTarget(mDrawSurface), "SetRenderTarget"))
        return false;
    // Each new scene starts with alpha blending and nearest filtering.
    mSceneBegun = true;
    mSrcBlend = D3DBLEND_SRCALPHA;
    mDestBlend = D3DBLEND_INVSRCALPHA;
    mLinearFilter = false;
    return true;
}

void D3DInterface::EndScene()
{
    // Only the flag is reset. Present calls this so that the next draw begins a fresh scene.
    mSceneBegun = false;
}

void D3DInterface::ReleaseTextures(TextureData* data)
{
    // Textures are destroyed only while a renderer exists.
    for (TexturePiece& piece : data->mPieces)
        if (piece.mTexture && mRenderer)
            mRenderer->DestroyTexture(piece.mTexture);
    // The grid is emptied but mFormat and the recorded sizes stay. An empty grid alone makes
    // PrepareTextures rebuild, and the failure paths also zero mFormat.
    data->mPieces.clear();
    data->mPalette = nullptr;
}

void D3DInterface::Remove3DData(MemoryImage* image)
{
    // The data must belong to this interface. ReleaseImageTextures and PrepareTextures call this
    // on the owner named in the data.
    if (!image->mTextureData)
        return;
    ReleaseTextures(image->mTextureData);
    delete static_cast<OwnedTextureData*>(image->mTextureData);
    image->mTextureData = nullptr;
    mImageSet.erase(image);
}

void D3DInterface::Shutdown()
{
    EndScene();
    // Iterates over a copy because Remove3DData erases each image from mImageSet during the loop.
    std::vector<MemoryImage*> images(mImageSet.begin(), mImageSet.end());
    for (MemoryImage* image : images)
        Remove3DData(image);
    mImageSet.clear();
    if (mRenderer) {
        if (mCursorTexture)
            mRenderer->DestroyTexture(mCursorTexture);
        if (mDrawSurface)
            mRenderer->DestroyTexture(mDrawSurface);
    }
    mCursorTexture = nullptr;
    mCursorImage = nullptr;
    // -1 never matches an image's counter, so the next cursor is uploaded afresh.
    mCursorBitsChangedCount = -1;
    mDrawSurface = nullptr;
    // The renderer goes last, after every texture it made has been destroyed.
    mRenderer.reset();
}

// ---------------------------------------------------------------------------
// Textures.

void D3DInterface::GetBestTextureDimensions(int& width, int& height, bool isEdge, uint32_t textureFlags)
{
    // Takes the sizes in and out. Edge pieces and TEXFLAG_MINSUBDIVIDE round up to a power of two,
    // and other sizes use the table. The result is then clamped to the limits and its shorter side
    // is doubled until the aspect ratio fits. With the default 64 limits, a 300 by 10 request
    // becomes 64 by 64.
    const int* table = GoodSizeTable();
    const bool pow2 = isEdge || (textureFlags & MemoryImage::TEXFLAG_MINSUBDIVIDE);
    auto dim = [&](int v, int max) {
        // A size at or above the maximum takes the maximum, and ComputeGrid then splits the image
        // into several pieces.
        if (v >= max)
            return max;
        // v is below max here, and max is at most 1024, so the table index stays within 0-1023.
        return pow2 ? PowerOfTwoAtLeast(std::max(v, 1)) : table[std::max(v, 0)];
    };
    width = std::max(dim(width, sMaxTextureWidth), sMinTextureWidth);
    height = std::max(dim(height, sMaxTextureHeight), sMinTextureHeight);
    const int aspect = std::max(sMaxTextureAspectRatio, 1);
    // The products are 64-bit because the aspect ratio of 65536 times a height could overflow an
    // int.
    while (static_cast<int64_t>(width) > static_cast<int64_t>(aspect) * height)
        height *= 2;
    while (static_cast<int64_t>(height) > static_cast<int64_t>(aspect) * width)
        width *= 2;
}

void D3DInterface::ComputeGrid(TextureData& data, int imageWidth, int imageHeight, uint32_t textureFlags)
{
    // For example, a 300 by 100 image with 1024 limits gives full pieces of 256 by 128, in 2
    // columns and 1 row.
    int pw = imageWidth, ph = imageHeight;
    GetBestTextureDimensions(pw, ph, false, textureFlags);
    data.mPieceWidth = pw;
    data.mPieceHeight = ph;
    data.mColumns = (imageWidth + pw - 1) / pw;
    data.mRows = (imageHeight + ph - 1) / ph;
    data.mImageWidth = imageWidth;
    data.mImageHeight = imageHeight;
    // The image extent in units of one full piece, for example 300 / 256, which is about 1.17.
    data.mMaxU = static_cast<float>(imageWidth) / pw;
    data.mMaxV = static_cast<float>(imageHeight) / ph;
    // A remainder of zero means the last column or row is a full piece.
    const int remW = imageWidth % pw ? imageWidth % pw : pw;
    const int remH = imageHeight % ph ? imageHeight % ph : ph;
    // Pieces are stored row-major at r * columns + c. UploadPiece and ForEachPiece use the same
    // index.
    data.mPieces.assign(static_cast<size_t>(data.mColumns) * data.mRows, TexturePiece());
    for (int r = 0; r < data.mRows; ++r)
        for (int c = 0; c < data.mColumns; ++c) {
            TexturePiece& piece = data.mPieces[static_cast<size_t>(r) * data.mColumns + c];
            const bool lastCol = c == data.mColumns - 1, lastRow = r == data.mRows - 1;
            int w = pw, h = ph;
            if (lastCol || lastRow) {
                w = lastCol ? remW : pw;
                h = lastRow ? remH : ph;
                // An edge piece is rounded up to a power of two, so in the 300 by 100 example the
                // 44 by 128 last column becomes 64 by 128. UploadPiece fills the extra texels with
                // zero.
                GetBestTextureDimensions(w, h, true, textureFlags);
            }
            piece.mWidth = w;
            piece.mHeight = h;
        }
}

int D3DInterface::BytesPerTexel(int format)
{
    // Unknown formats give 0, which would make the upload pitch 0.
    switch (format) {
    case FORMAT_A8R8G8B8: return 4;
    case FORMAT_A4R4G4B4:
    case FORMAT_R5G6B5: return 2;
    case FORMAT_PALETTE8: return 1;
    default: return 0;
    }
}

bool D3DInterface::UploadPiece(MemoryImage* image, TextureData* data, int col, int row, const uint32_t* pixels)
{
    // Copies the part of the piece that lies inside the image into a zeroed buffer of the piece's
    // full padded size, converting the format, and uploads the whole buffer.
    TexturePiece& piece = data->mPieces[static_cast<size_t>(row) * data->mColumns + col];
    const int x0 = col * data->mPieceWidth, y0 = row * data->mPieceHeight;
    // For example, column 1 of a 300-wide image with 256-wide pieces starts at x0 = 256, so only
    // 44 of its 64 texels come from the image.
    const int visW = std::min(piece.mWidth, image->mWidth - x0);
    const int visH = std::min(piece.mHeight, image->mHeight - y0);
    const int bytes = BytesPerTexel(data->mFormat);
    const int pitch = piece.mWidth * bytes;
    std::vector<uint8_t> texels(static_cast<size_t>(pitch) * piece.mHeight, 0);
    for (int y = 0; y < visH; ++y) {
        const uint32_t* src = pixels + static_cast<size_t>(y0 + y) * image->mWidth + x0;
        uint8_t* dest = texels.data() + static_cast<size_t>(y) * pitch;
        if (data->mFormat == FORMAT_A8R8G8B8) {
            // The source pixels are already 0xAARRGGBB, so each row is copied unchanged.
            std::memcpy(dest, src, static_cast<size_t>(visW) * 4);
        } else if (data->mFormat == FORMAT_A4R4G4B4) {
            uint16_t* d = reinterpret_cast<uint16_t*>(dest);
            for (int x = 0; x < visW; ++x) {
                const uint32_t p = src[x];
                // Keeps the top four bits of each channel, so 0xFF8040C0 becomes 0xF84C.
                d[x] = static_cast<uint16_t>(((p >> 16) & 0xF000) | ((p >> 12) & 0x0F00) | ((p >> 8) & 0x00F0) |
                                             ((p >> 4) & 0x000F));
            }
        } else {
            uint16_t* d = reinterpret_cast<uint16_t*>(dest);
            for (int x = 0; x < visW; ++x) {
                const uint32_t p = src[x];
                // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha, so
                // 0xFFFF8000 becomes 0xFC00.
                d[x] = static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
            }
        }
    }
    // Counts upload attempts, including failed ones.
    ++data->mUploadCount;
    return Check(mRenderer->UpdateTexture(piece.mTexture, texels.data(), pitch), "Lock Texture");
}

bool D3DInterface::PrepareTextures(MemoryImage* image)
{
    // Returns false for an empty image or when no renderer exists, and the callers then skip the
    // draw.
    if (!mRenderer || image->mWidth <= 0 || image->mHeight <= 0)
        return false;
    auto* data = static_cast<OwnedTextureData*>(image->mTextureData);
    // On first use the data is created and the image is registered in mImageSet, so that Shutdown
    // can free its textures.
    if (!data) {
        data = new OwnedTextureData();
        data->mOwner = this;
        image->mTextureData = data;
        mImageSet.insert(image);
    } else if (data->mOwner != this) {
        // Textures of an earlier device: gone with it.
        data->mOwner->Remove3DData(image);
        // After the other owner removes the data, mTextureData is null, so this call takes the
        // first branch and recurses only once.
        return PrepareTextures(image);
    }
    // Nothing has changed since the last complete upload. A change of size, flags or
    // mBitsChangedCount forces the work below.
    if (data->mFormat != 0 && !data->mPieces.empty() && data->mImageWidth == image->mWidth &&
        data->mImageHeight == image->mHeight && data->mBitsChangedCount == image->mBitsChangedCount &&
        data->mImageTextureFlags == image->mTextureFlags)
        return true;

    // The software forms are not used in 3D.
    image->FreeDerivedForms();
    // Refreshes mHasAlpha and mHasTrans, which the format choice reads next.
    image->UpdateAlphaFlags();

    const uint32_t flags = image->mTextureFlags;
    // An image with neither alpha nor transparency uses 16-bit R5G6B5 unless TEXFLAG_A8R8G8B8 asks
    // for 32 bits. Otherwise A8R8G8B8 is used, or A4R4G4B4 when A8R8G8B8 is unsupported or when
    // TEXFLAG_A4R4G4B4 asks for it and it is supported.
    int format = FORMAT_A8R8G8B8;
    if (!image->mHasAlpha && !image->mHasTrans && (sSupportedTextureFormats & FORMAT_R5G6B5) &&
        !(flags & MemoryImage::TEXFLAG_A8R8G8B8))
        format = FORMAT_R5G6B5;
    if (format == FORMAT_A8R8G8B8 &&
        (!(sSupportedTextureFormats & FORMAT_A8R8G8B8) ||
         ((flags & MemoryImage::TEXFLAG_A4R4G4B4) && (sSupportedTextureFormats & FORMAT_A4R4G4B4))))
        format = FORMAT_A4R4G4B4;

    // The grid and its textures are remade only when the size, format or flags changed or the grid
    // is empty. A change to the pixels alone re-uploads into the existing textures.
    const bool rebuild = data->mFormat == 0 || data->mPieces.empty() || data->mImageWidth != image->mWidth ||
                         data->mImageHeight != image->mHeight || data->mFormat != format ||
                         data->mImageTextureFlags != flags;
    if (rebuild) {
        ReleaseTextures(data);
        ComputeGrid(*data, image->mWidth, image->mHeight, flags);
    }
    data->mFormat = format;
    // Counts bytes at the padded piece sizes. For example, 256 by 128 plus 64 by 128 at 2 bytes
    // each gives 81920.
    data->mTextureMemory = 0;
    for (const TexturePiece& piece : data->mPieces)
        data->mTextureMemory += piece.mWidth * piece.mHeight * BytesPerTexel(format);

    // The 32-bit pixels; a palettised image is expanded through its table.
    const uint32_t* pixels = image->mBits;
    if (!pixels && image->mColorTable && image->mColorIndices) {
        const size_t count = static_cast<size_t>(image->mWidth) * image->mHeight;
        // mScratch is reused between calls, so this pointer holds only until the next expansion.
        mScratch.resize(count);
        for (size_t i = 0; i < count; ++i)
            mScratch[i] = image->mColorTable[image->mColorIndices[i]];
        pixels = mScratch.data();
    }
    if (!pixels)
        pixels = image->GetBits();
    if (!pixels) {
        // With no pixels the grid is dropped and mFormat is zeroed, so the next call starts from
        // scratch.
        ReleaseTextures(data);
        data->mFormat = 0;
        return false;
    }

    for (int r = 0; r < data->mRows; ++r)
        for (int c = 0; c < data->mColumns; ++c) {
            TexturePiece& piece = data->mPieces[static_cast<size_t>(r) * data->mColumns + c];
            // During a rebuild every piece receives a new texture before its upload.
            if (rebuild) {
                piece.mTexture = mRenderer->CreateTexture(static_cast<uint32_t>(format), piece.mWidth,
                                                          piece.mHeight, false);
                ++data->mCreateCount;
                if (!piece.mTexture) {
                    // Left undrawn, without an error: the next draw tries again.
                    ReleaseTextures(data);
                    data->mFormat = 0;
                    return false;
                }
            }
            // UploadPiece's Check has already recorded the failure, so here the grid is only
            // released.
            if (!UploadPiece(image, data, c, r, pixels)) {
                ReleaseTextures(data);
                data->mFormat = 0;
                return false;
            }
        }
    // These values are recorded only after every piece has uploaded, so a failed attempt can never
    // satisfy the early return above.
    data->mImageWidth = image->mWidth;
    data->mImageHeight = image->mHeight;
    data->mBitsChangedCount = image->mBitsChangedCount;
    data->mImageTextureFlags = flags;
    return true;
}

// ---------------------------------------------------------------------------
// Device states.

void D3DInterface::SetBlendMode(int drawMode)
{
    // Additive mode adds the alpha-weighted source onto the destination, and every other mode
    // blends normally. BlendFor turns mDestBlend into the renderer's blend.
    mSrcBlend = D3DBLEND_SRCALPHA;
    mDestBlend = drawMode == DRAWMODE_ADDITIVE ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
}

void D3DInterface::SetLinearFilter(bool linear)
{
    // The flag is read by each DrawQuad call.
    if (linear != mLinearFilter)
        mLinearFilter = linear;
}

// ---------------------------------------------------------------------------
// Drawing.

namespace {

// Sutherland-Hodgman against one edge of the clip rectangle.
template <typename Inside, typename Cut>
void ClipEdge(std::vector<ClipVertex>& poly, Inside inside, Cut cut)
{
    // Keeps each inside vertex and adds a vertex wherever an edge crosses the boundary. u and v
    // are interpolated with the same t, so the texture stays attached to the new vertex. An empty
    // polygon stays empty.
    std::vector<ClipVertex> out;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const ClipVertex& a = poly[i];
        const ClipVertex& b = poly[(i + 1) % n];
        const bool ina = inside(a), inb = inside(b);
        if (ina)
            out.push_back(a);
        if (ina != inb) {
            // cut is called only when the two ends lie on different sides, so its denominator is
            // never zero.
            const float t = cut(a, b);
            out.push_back(ClipVertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.u + (b.u - a.u) * t,
                                     a.v + (b.v - a.v) * t});
        }
    }
    poly.swap(out);
}

// Clips in four passes: left, right, top and bottom. The bounds are inclusive, with the right edge
// at mX + mWidth, and the passes stop early once nothing is left.
void ClipToRect(std::vector<ClipVertex>& poly, const Rect& clip)
{
    const float l = static_cast<float>(clip.mX), t = static_cast<float>(clip.mY);
    const float r = static_cast<float>(clip.mX + clip.mWidth), b = static_cast<float>(clip.mY + clip.mHeight);
    ClipEdge(poly, [&](const ClipVertex& p) { return p.x >= l; },
             [&](const ClipVertex& a, const ClipVertex& c) { return (l - a.x) / (c.x - a.x); });
    if (poly.empty())
        return;
    ClipEdge(poly, [&](const ClipVertex& p) { return p.x <= r; },
             [&](const ClipVertex& a, const ClipVertex& c) { return (r - a.x) / (c.x - a.x); });
    if (poly.empty())
        return;
    ClipEdge(poly, [&](const ClipVertex& p) { return p.y >= t; },
             [&](const ClipVertex& a, const ClipVertex& c) { return (t - a.y) / (c.y - a.y); });
    if (poly.empty())
        return;
    ClipEdge(poly, [&](const ClipVertex& p) { return p.y <= b; },
             [&](const ClipVertex& a, const ClipVertex& c) { return (b - a.y) / (c.y - a.y); });
}

GpuBlend BlendFor(int destBlend)
{
    return destBlend == D3DInterface::D3DBLEND_ONE ? GPUBLEND_ADD : GPUBLEND_ALPHA;
}

} // namespace

// Corners in the order top-left, top-right, bottom-left, bottom-right, in
// screen coordinates before the half-pixel move.
bool D3DInterface::DrawQuad(void* texture, const float* xs, const float* ys, const float* us, const float* vs,
                            uint32_t color, const Rect* clipRect, const char* stripStep, const char* fanStep)
{
    // Draws two triangles when no clip is given or all four corners lie inside it; otherwise it
    // clips to a polygon and draws it as a fan. The step names label the two paths in Check. A
    // false result stops ForEachPiece.
    const GpuBlend blend = BlendFor(mDestBlend);
    bool inside = true;
    if (clipRect) {
        // The test is inclusive, so a corner exactly on the clip edge still counts as inside.
        for (int i = 0; i < 4; ++i)
            if (xs[i] < clipRect->mX || xs[i] > clipRect->mX + clipRect->mWidth || ys[i] < clipRect->mY ||
                ys[i] > clipRect->mY + clipRect->mHeight)
                inside = false;
    }
    if (inside) {
        GpuVertex v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = GpuVertex{xs[i] - 0.5f, ys[i] - 0.5f, color, us[i], vs[i]};
        // With corners 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right, the two
        // triangles are (0, 1, 3) and (0, 3, 2).
        static const int strip[6] = {0, 1, 3, 0, 3, 2};
        return Check(mRenderer->DrawTriangles(texture, v, 4, strip, 6, blend, mLinearFilter), stripStep);
    }
    // Round the quad: top-left, top-right, bottom-right, bottom-left.
    std::vector<ClipVertex> poly;
    // The order goes round the quad so that clipping and the fan see a proper polygon.
    for (int i : {0, 1, 3, 2})
        poly.push_back(ClipVertex{xs[i], ys[i], us[i], vs[i]});
    ClipToRect(poly, *clipRect);
    // A quad clipped away entirely draws nothing but still counts as success.
    if (poly.size() < 3)
        return true;
    std::vector<GpuVertex> v;
    std::vector<int> indices;
    for (const ClipVertex& p : poly)
        v.push_back(GpuVertex{p.x - 0.5f, p.y - 0.5f, color, p.u, p.v});
    // n vertices give n - 2 triangles around vertex 0. A convex quad clipped by a rectangle stays
    // convex, so the fan covers it.
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
        indices.push_back(0);
        indices.push_back(static_cast<int>(i));
        indices.push_back(static_cast<int>(i + 1));
    }
    return Check(mRenderer->DrawTriangles(texture, v.data(), static_cast<int>(v.size()), indices.data(),
                                          static_cast<int>(indices.size()), blend, mLinearFilter),
                 fanStep);
}

namespace {

// One piece of a source rectangle that lies in a single texture of the grid:
// where it starts inside the rectangle, its size, and its texture coordinates.
struct PiecePart {
    // The piece's texture is padded, so for a narrow edge part mU1 stays below 1.
    const TexturePiece* mPiece;
    int mOffsetX, mOffsetY, mWidth, mHeight;
    float mU0, mU1, mV0, mV1;
};

// Walks `cut` (inside the image) piece by piece, row by row; stops when `draw`
// returns false.
template <typename Draw>
void ForEachPiece(const TextureData& data, const Rect& cut, Draw&& draw)
{
    // Each step moves to the next piece boundary. For example, with 256-wide pieces and a cut from
    // x 200 to 300, the first part covers 200-256 with u from 200/256 to 1, and the second covers
    // 44 texels of the 64-wide piece, with u from 0 to 44/64.
    const int right = cut.mX + cut.mWidth, bottom = cut.mY + cut.mHeight;
    for (int sy = cut.mY; sy < bottom;) {
        // The cut must lie inside the image, or row and col would index past the grid. Every
        // caller intersects the source rectangle with the image first.
        const int row = sy / data.mPieceHeight;
        const int top = row * data.mPieceHeight;
        const int partH = std::min(bottom, top + data.mPieceHeight) - sy;
        for (int sx = cut.mX; sx < right;) {
            const int col = sx / data.mPieceWidth;
            const int left = col * data.mPieceWidth;
            const int partW = std::min(right, left + data.mPieceWidth) - sx;
            const TexturePiece& piece = data.mPieces[static_cast<size_t>(row) * data.mColumns + col];
            const PiecePart part{&piece,
                                 sx - cut.mX,
                                 sy - cut.mY,
                                 partW,
                                 partH,
                                 static_cast<float>(sx - left) / piece.mWidth,
                                 static_cast<float>(sx - left + partW) / piece.mWidth,
                                 static_cast<float>(sy - top) / piece.mHeight,
                                 static_cast<float>(sy - top + partH) / piece.mHeight};
            // A false result ends the whole walk, including the rows not yet visited.
            if (!draw(part))
                return;
            sx += partW;
        }
        sy += partH;
    }
}

} // namespace

void D3DInterface::Blt(Image* image, float x, float y, const Rect& srcRect, const Color& color, int drawMode,
                       bool linear)
{
    // Only a MemoryImage can be drawn; any other image is skipped without drawing. The scene is
    // opened before the textures are prepared.
    MemoryImage* src = dynamic_cast<MemoryImage*>(image);
    if (!src || !BeginScene() || !PrepareTextures(src))
        return;
    SetBlendMode(drawMode);
    SetLinearFilter(linear);
    const uint32_t argb = Argb(color);
    // Only the image's own pixels are drawn, where the caller asked for them.
    const Rect cut = srcRect.Intersection(Rect(0, 0, src->mWidth, src->mHeight));
    if (cut.mWidth <= 0 || cut.mHeight <= 0)
        return;
    // When srcRect starts outside the image, the destination moves by the amount cut off. For
    // example, srcRect x = -10 gives cut x = 0 and moves x on by 10, so the visible pixels land
    // where they would have.
    x += cut.mX - srcRect.mX;
    y += cut.mY - srcRect.mY;
    ForEachPiece(*src->mTextureData, cut, [&](const PiecePart& p) {
        const float dx = x + p.mOffsetX, dy = y + p.mOffsetY;
        const float xs[4] = {dx, dx + p.mWidth, dx, dx + p.mWidth};
        const float ys[4] = {dy, dy, dy + p.mHeight, dy + p.mHeight};
        const float us[4] = {p.mU0, p.mU1, p.mU0, p.mU1};
        const float vs[4] = {p.mV0, p.mV0, p.mV1, p.mV1};
        // Without a clip, inset or shift, every quad takes the two-triangle path, so the fan step
        // name is unused.
        return DrawQuad(p.mPiece->mTexture, xs, ys, us, vs, argb, nullptr, "DrawPrimitive (Tri) 1", "");
    });
}

void D3DInterface::BltTransformed(Image* image, const Rect* clipRect, const Color& color, int drawMode,
                                  const Rect& srcRect, const Matrix3& transform, bool linear)
{
    MemoryImage* src = dynamic_cast<MemoryImage*>(image);
    if (!src || !BeginScene() || !PrepareTextures(src))
        return;
    SetBlendMode(drawMode);
    SetLinearFilter(linear);
    const uint32_t argb = Argb(color);
    const Rect cut = srcRect.Intersection(Rect(0, 0, src->mWidth, src->mHeight));
    if (cut.mWidth <= 0 || cut.mHeight <= 0)
        return;
    // Local coordinates stay those of the asked-for rectangle.
    const int ox = cut.mX - srcRect.mX, oy = cut.mY - srcRect.mY;
    ForEachPiece(*src->mTextureData, cut, [&](const PiecePart& p) {
        // Outer edges moved in by the inset, with their texture coordinates.
        const float inL = p.mOffsetX == 0 ? mEdgeInset : 0;
        const float inR = p.mOffsetX + p.mWidth == cut.mWidth ? mEdgeInset : 0;
        const float inT = p.mOffsetY == 0 ? mEdgeInset : 0;
        const float inB = p.mOffsetY + p.mHeight == cut.mHeight ? mEdgeInset : 0;
        const float l = ox + p.mOffsetX + inL, t = oy + p.mOffsetY + inT;
        const float r = ox + p.mOffsetX + p.mWidth - inR, b = oy + p.mOffsetY + p.mHeight - inB;
        const float lx[4] = {l, r, l, r};
        const float ly[4] = {t, t, b, b};
        float xs[4], ys[4];
        for (int i = 0; i < 4; ++i)
            transform.Apply(lx[i], ly[i], xs[i], ys[i]);
        const float pw = static_cast<float>(p.mPiece->mWidth), ph = static_cast<float>(p.mPiece->mHeight);
        // The shifts are given in source texels and converted to this piece's texture units.
        const float su = mTexelShiftU / pw, sv = mTexelShiftV / ph;
        const float u0 = p.mU0 + su + inL / pw, u1 = p.mU1 + su - inR / pw;
        const float v0 = p.mV0 + sv + inT / ph, v1 = p.mV1 + sv - inB / ph;
        const float us[4] = {u0, u1, u0, u1};
        const float vs[4] = {v0, v0, v1, v1};
        return DrawQuad(p.mPiece->mTexture, xs, ys, us, vs, argb, clipRect, "DrawPrimitive (Tri) 3",
                        "DrawPrimitive (Tri) 2");
    });
}

void D3DInterface::BltMirror(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode)
{
    // Maps a local x to x + width - local x. For a 32-wide source at x = 100, the left column
    // lands at 132 and the right edge at 100.
    const Matrix3 m = Matrix3::Translate(static_cast<float>(x), static_cast<float>(y)) * Matrix3::Scale(-1, 1) *
                      Matrix3::Translate(static_cast<float>(-srcRect.mWidth), 0);
    BltTransformed(image, nullptr, color, drawMode, srcRect, m, false);
}

void D3DInterface::StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect* clipRect,
                              const Color& color, int drawMode, bool fastStretch, bool mirror)
{
    // An empty or negative source size draws nothing, which also guards the divisions below.
    if (srcRect.mWidth <= 0 || srcRect.mHeight <= 0)
        return;
    const float sx = static_cast<float>(destRect.mWidth) / srcRect.mWidth;
    const float sy = static_cast<float>(destRect.mHeight) / srcRect.mHeight;
    Matrix3 m;
    // Mirroring maps a local x to sx * (width - local x), so the picture still covers the
    // destination from its left edge.
    if (mirror)
        m = Matrix3::Translate(static_cast<float>(-srcRect.mWidth), 0);
    m = Matrix3::Scale(mirror ? -sx : sx, sy) * m;
    float moveX = 0, moveY = 0;
    if (fastStretch && !mirror) {
        // The 2D fast stretch takes, for the n-th pixel, the texel at n times
        // the step in 16.16 (the pixel's leading edge, rounded down); the
        // GPU samples at the pixel's centre. The picture moves on by just
        // under half a pixel (the pixels it covers stay the same), and where
        // the 2D step is rounded down (its products fall just short of whole
        // texels) the sampling moves back a little.
        auto shortStep = [](int src, int dest) {
            if (dest <= 0)
                return false;
            // For example, 3 source pixels over 7 destination pixels give (3 << 16) / 7 = 28086,
            // and 28086 * 7 falls short of 196608, so the step is short. 64 over 128 divides
            // exactly.
            const int64_t step = (static_cast<int64_t>(src) << 16) / dest;
            return step * dest != (static_cast<int64_t>(src) << 16);
        };
        // Margins of a sixteenth of a pixel: a GPU's sampling is that exact.
        moveX = moveY = 0.5f - 1.0f / 16;
        if (shortStep(srcRect.mWidth, destRect.mWidth))
            mTexelShiftU = -1.0f / (8 * sx);
        if (shortStep(srcRect.mHeight, destRect.mHeight))
            mTexelShiftV = -1.0f / (8 * sy);
    }
    // The destination translation is applied last, after scaling and any mirroring.
    m = Matrix3::Translate(static_cast<float>(destRect.mX) + moveX, static_cast<float>(destRect.mY) + moveY) * m;
    // The fast stretch samples the nearest texel, and the other stretch filters linearly.
    BltTransformed(image, clipRect, color, drawMode, srcRect, m, !fastStretch);
    // The shifts are reset right after the draw, so later BltTransformed calls are unaffected.
    mTexelShiftU = mTexelShiftV = 0;
}

void D3DInterface::BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect* clipRect,
                              const Color& color, int drawMode, double angle, float centerX, float centerY)
{
    // Rotates about (centerX, centerY) in source coordinates and puts that centre at (x + centerX,
    // y + centerY). The angle is negated so that a positive angle turns counter-clockwise on
    // screen.
    const Matrix3 m = Matrix3::Translate(x + centerX, y + centerY) * Matrix3::Rotate(static_cast<float>(-angle)) *
                      Matrix3::Translate(-centerX, -centerY);
    // The 2D rotation draws a pixel only where its four samples lie in the
    // picture (between the outer pixels' centres); clamped at the edge, the
    // GPU would add a ring of half a pixel round it. Just under half, so that
    // a sample on an outer centre (a quarter turn) is still drawn.
    mEdgeInset = 0.5f - 1.0f / 64;
    BltTransformed(image, clipRect, color, drawMode, srcRect, m, true);
    // Reset so that other transformed draws keep their full edges.
    mEdgeInset = 0;
}

void D3DInterface::BltClipF(Image* image, float x, float y, const Rect& srcRect, const Rect* clipRect,
                            const Color& color, int drawMode)
{
    // Draws at a sub-pixel position with linear filtering and the optional clip.
    BltTransformed(image, clipRect, color, drawMode, srcRect, Matrix3::Translate(x, y), true);
}

void D3DInterface::FillRect(const Rect& rect, const Color& color, int drawMode)
{
    if (rect.mWidth <= 0 || rect.mHeight <= 0 || !BeginScene())
        return;
    SetBlendMode(drawMode);
    // Moved by half a pixel like DrawQuad, so the rectangle (10, 20, 5, 3) covers 9.5-14.5 by
    // 19.5-22.5. It is drawn without a texture.
    const float l = rect.mX - 0.5f, t = rect.mY - 0.5f;
    const float r = l + rect.mWidth, b = t + rect.mHeight;
    const uint32_t argb = Argb(color);
    GpuVertex v[4] = {{l, t, argb, 0, 0}, {r, t, argb, 0, 0}, {l, b, argb, 0, 0}, {r, b, argb, 0, 0}};
    static const int strip[6] = {0, 1, 3, 0, 3, 2};
    Check(mRenderer->DrawTriangles(nullptr, v, 4, strip, 6, BlendFor(mDestBlend), false), "DrawPrimitive (Rect)");
}

void D3DInterface::DrawLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode)
{
    if (!BeginScene())
        return;
    SetBlendMode(drawMode);
    const uint32_t argb = Argb(color);
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    // The short last segment makes the end point itself drawn.
    GpuVertex v[3] = {{fx1, fy1, argb, 0, 0}, {fx2, fy2, argb, 0, 0}, {fx2 + 0.5f, fy2 + 0.5f, argb, 0, 0}};
    // Line positions are not moved by half a pixel, unlike the filled shapes.
    Check(mRenderer->DrawLines(v, 3, argb, BlendFor(mDestBlend)), "DrawPrimitive (Line)");
}

void D3DInterface::FillPoly(const Point* vertices, int count, const Rect* clipRect, const Color& color,
                            int drawMode, int tx, int ty)
{
    // Fewer than three vertices draw nothing.
    if (count < 3 || !BeginScene())
        return;
    SetBlendMode(drawMode);
    const uint32_t argb = Argb(color);
    std::vector<ClipVertex> poly;
    for (int i = 0; i < count; ++i)
        poly.push_back(ClipVertex{static_cast<float>(tx + vertices[i].mX), static_cast<float>(ty + vertices[i].mY),
                                  0, 0});
    if (clipRect) {
        // The clip rectangle's pixel centres, in the vertices' own terms.
        Rect c = *clipRect;
        // Clipping in vertex-plus-half terms bounds the sent vertices to clip.mX - 0.5 up to
        // clip.mX + clip.mWidth - 0.5. For example, a clip from 10 to 20 keeps x from 9.5 to 19.5.
        std::vector<ClipVertex> shifted = poly;
        for (ClipVertex& p : shifted) {
            p.x += 0.5f;
            p.y += 0.5f;
        }
        ClipToRect(shifted, c);
        for (ClipVertex& p : shifted) {
            p.x -= 0.5f;
            p.y -= 0.5f;
        }
        poly.swap(shifted);
        // A polygon clipped away entirely draws nothing.
        if (poly.size() < 3)
            return;
    }
    std::vector<GpuVertex> v;
    std::vector<int> indices;
    for (const ClipVertex& p : poly)
        v.push_back(GpuVertex{p.x, p.y, argb, 0, 0});
    // Triangulated as a fan from the first vertex, which covers the polygon when it is convex.
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
        indices.push_back(0);
        indices.push_back(static_cast<int>(i));
        indices.push_back(static_cast<int>(i + 1));
    }
    Check(mRenderer->DrawTriangles(nullptr, v.data(), static_cast<int>(v.size()), indices.data(),
                                   static_cast<int>(indices.size()), BlendFor(mDestBlend), false),
          "DrawPrimitive (FillPoly)");
}

void D3DInterface::FillSpans(const Span* spans, int count, const Color& color, int drawMode)
{
    if (count <= 0 || !BeginScene())
        return;
    SetBlendMode(drawMode);
    const uint32_t argb = Argb(color);
    static const int strip[6] = {0, 1, 3, 0, 3, 2};
    // One quad a span, each FillRect's own: a renderer may blend one quad as
    // a rectangle fill where it would leave a larger batch unblended (SDL's
    // software renderer does).
    for (int i = 0; i < count; ++i) {
        // Empty spans are skipped. Each span is one pixel high, moved by half a pixel like
        // FillRect.
        if (spans[i].mWidth <= 0)
            continue;
        const float l = spans[i].mX - 0.5f, t = spans[i].mY - 0.5f;
        const float r = l + spans[i].mWidth, b = t + 1;
        GpuVertex v[4] = {{l, t, argb, 0, 0}, {r, t, argb, 0, 0}, {l, b, argb, 0, 0}, {r, b, argb, 0, 0}};
        // The first failing span stops the rest.
        if (!Check(mRenderer->DrawTriangles(nullptr, v, 4, strip, 6, BlendFor(mDestBlend), false),
                   "DrawPrimitive (Rect)"))
            return;
    }
}

void D3DInterface::StretchBltMirrorAligned(Image* image, const Rect& destRect, const Rect& srcRect,
                                           const Rect* clipRect, const Color& color, int drawMode, bool fastStretch)
{
    MemoryImage* src = dynamic_cast<MemoryImage*>(image);
    // The source size is checked before any division or scene work.
    if (!src || srcRect.mWidth <= 0 || srcRect.mHeight <= 0 || !BeginScene() || !PrepareTextures(src))
        return;
    SetBlendMode(drawMode);
    SetLinearFilter(!fastStretch);
    const uint32_t argb = Argb(color);
    const Rect cut = srcRect.Intersection(Rect(0, 0, src->mWidth, src->mHeight));
    if (cut.mWidth <= 0 || cut.mHeight <= 0)
        return;
    // The scale uses the whole srcRect, not the cut, so a partly outside source keeps its size on
    // screen.
    const float sx = static_cast<float>(destRect.mWidth) / srcRect.mWidth;
    const float sy = static_cast<float>(destRect.mHeight) / srcRect.mHeight;
    const int ox = cut.mX - srcRect.mX, oy = cut.mY - srcRect.mY;
    // The 2D nearest-pixel loop samples each pixel's leading edge (the right
    // one, mirrored) at multiples of a 16.16 step; the GPU samples centres.
    // The quad moves by just under half a pixel towards the leading edges,
    // and where the 16.16 step falls short of the true one the texture
    // coordinates move back by a thirty-second of a pixel.
    float moveX = 0, moveY = 0, shiftU = 0, shiftV = 0;
    if (fastStretch) {
        auto shortStep = [](int source, int dest) {
            const int64_t step = (static_cast<int64_t>(source) << 16) / dest;
            return step * dest != (static_cast<int64_t>(source) << 16);
        };
        // Mirrored, each pixel's leading edge is its right one, so x moves left while y moves
        // down.
        moveX = -(0.5f - 1.0f / 64);
        moveY = 0.5f - 1.0f / 64;
        if (shortStep(srcRect.mWidth, destRect.mWidth))
            shiftU = -1.0f / (32 * sx);
        if (shortStep(srcRect.mHeight, destRect.mHeight))
            shiftV = -1.0f / (32 * sy);
    }
    // Each piece's quad keeps its corners left to right and top to bottom;
    // the texture coordinates run backwards across it instead.
    ForEachPiece(*src->mTextureData, cut, [&](const PiecePart& p) {
        // A source column offset c lands at destRect.mX + (srcRect.mWidth - c) * sx. For example,
        // with width 10 and sx = 2, a part covering columns 0-4 spans x 12 to 20.
        const float left = destRect.mX + (srcRect.mWidth - (ox + p.mOffsetX + p.mWidth)) * sx + moveX;
        const float right = destRect.mX + (srcRect.mWidth - (ox + p.mOffsetX)) * sx + moveX;
        const float top = destRect.mY + (oy + p.mOffsetY) * sy + moveY;
        const float bottom = destRect.mY + (oy + p.mOffsetY + p.mHeight) * sy + moveY;
        const float u0 = p.mU0 + shiftU / p.mPiece->mWidth, v0 = p.mV0 + shiftV / p.mPiece->mHeight;
        const float u1 = p.mU1 + shiftU / p.mPiece->mWidth, v1 = p.mV1 + shiftV / p.mPiece->mHeight;
        // Renderers refuse texture coordinates below 0. Where the shift takes
        // the first texel's below 0, the strip of the quad that would sample
        // there (under 1/32 pixel wide) is drawn on its own with the
        // coordinate at 0, as clamped addressing would sample it.
        const float splitX = u0 < 0 ? right + u0 * p.mPiece->mWidth * sx : right;
        const float splitY = v0 < 0 ? top - v0 * p.mPiece->mHeight * sy : top;
        const float xParts[3] = {left, splitX, right}, yParts[3] = {top, splitY, bottom};
        // The left part runs from u1 down to u0, or down to 0 when split. The split-off strip
        // samples u = 0 throughout, and likewise for v at the top.
        const float uParts[3] = {u1, std::max(u0, 0.0f), 0.0f}, vParts[3] = {0.0f, std::max(v0, 0.0f), v1};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                // Zero-height or zero-width parts are skipped, so with no negative coordinate a
                // single quad is drawn.
                if (xParts[i + 1] <= xParts[i] || yParts[j + 1] <= yParts[j])
                    continue;
                const float xs[4] = {xParts[i], xParts[i + 1], xParts[i], xParts[i + 1]};
                const float ys[4] = {yParts[j], yParts[j], yParts[j + 1], yParts[j + 1]};
                const float us[4] = {uParts[i], uParts[i + 1], uParts[i], uParts[i + 1]};
                const float vs[4] = {vParts[j], vParts[j], vParts[j + 1], vParts[j + 1]};
                if (!DrawQuad(p.mPiece->mTexture, xs, ys, us, vs, argb, clipRect, "DrawPrimitive (Tri) 3",
                              "DrawPrimitive (Tri) 2"))
                    return false;
            }
        return true;
    });
}

// ---------------------------------------------------------------------------
// Presenting and reading back.

bool D3DInterface::Present(Image* cursor, int cursorX, int cursorY)
{
    if (!mRenderer)
        return false;
    // Ends the scene so that the next draw starts a fresh one with default blend and filter.
    EndScene();
    MemoryImage* image = dynamic_cast<MemoryImage*>(cursor);
    int overlayX = 0, overlayY = 0;
    if (image && image->mWidth > 0 && image->mHeight > 0) {
        // A different cursor image gets a new texture. mCursorImage stays null if creation fails,
        // so the next Present tries again.
        if (image != mCursorImage) {
            if (mCursorTexture)
                mRenderer->DestroyTexture(mCursorTexture);
            mCursorTexture = mRenderer->CreateTexture(GPUFORMAT_ARGB8888, image->mWidth, image->mHeight, false);
            mCursorImage = mCursorTexture ? image : nullptr;
            mCursorBitsChangedCount = -1;
        }
        // Uploads only when the image's counter changed. A failed upload leaves the counter
        // unmatched, so the next Present retries.
        if (mCursorTexture && mCursorBitsChangedCount != image->mBitsChangedCount) {
            const uint32_t* bits = image->GetBits();
            if (bits && mRenderer->UpdateTexture(mCursorTexture, bits, image->mWidth * 4))
                mCursorBitsChangedCount = image->mBitsChangedCount;
        }
        // The cursor is centred on the given point, so a 32 by 32 cursor at (100, 50) is drawn at
        // (84, 34).
        overlayX = cursorX - image->mWidth / 2;
        overlayY = cursorY - image->mHeight / 2;
    }
    // A device lost here is a failure of the 3D path like any other.
    return Check(mRenderer->Show(mDrawSurface, image ? mCursorTexture : nullptr, overlayX, overlayY),
                 mWindowed ? "Redraw Windowed" : "Redraw FullScreen Flip", DDERR_SURFACELOST);
}

bool D3DInterface::ReadScreen(std::vector<uint32_t>& pixels)
{
    if (!mRenderer || !mDrawSurface)
        return false;
    GpuReadback back;
    // The draw surface is made the target again before its pixels are read.
    if (!Check(mRenderer->SetTarget(mDrawSurface), "SetRenderTarget") ||
        !Check(mRenderer->ReadPixels(0, 0, mWidth, mHeight, back), "Lock DrawSurface"))
        return false;
    // The rows are copied one by one because the readback pitch may be wider than mWidth * 4
    // bytes.
    pixels.assign(static_cast<size_t>(mWidth) * mHeight, 0);
    for (int y = 0; y < mHeight; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * mWidth], back.mBytes.data() + static_cast<size_t>(y) * back.mPitch,
                    static_cast<size_t>(mWidth) * 4);
    return true;
}

} // namespace Kivo
