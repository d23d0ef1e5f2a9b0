/*
 * Tests DirectXResultName, which turns a DirectDraw, Direct3D, DirectSound or generic HRESULT into
 * its header name and falls back to lowercase hex for codes it does not list. One test checks
 * names across each family, one checks the hex fallback, and one scans every code of both
 * facilities plus the generic codes to prove there are exactly 193 names and no two alike.
 */
#include "graphics/DXResult.h"

#include <gtest/gtest.h>

#include <set>

using namespace Kivo;

namespace {

// HRESULT facilities of the three headers.
uint32_t DD(uint32_t code) { return 0x88760000u | code; }
// DD builds both DirectDraw and Direct3D codes, which share one facility; DS builds DirectSound
// codes.
uint32_t DS(uint32_t code) { return 0x88780000u | code; }

TEST(DirectXResultName, NamesFromEachFamily)
{
    struct Case {
        uint32_t code;
        const char* name;
    } cases[] = {
        // Codes the headers give more than one name.
        {0x80004001u, "DDERR_UNSUPPORTED"},
        {0x80004002u, "DSERR_NOINTERFACE"},
        {0x80004005u, "DSERR_GENERIC"},
        {0x80040110u, "DSERR_NOAGGREGATION"},
        {0x800401F0u, "DDERR_NOTINITIALIZED"},
        {0x8007000Eu, "E_OUTOFMEMORY"},
        {0x80070057u, "DDERR_INVALIDPARAMS"},
        // DirectDraw, first, last and a few between.
        {DD(5), "DDERR_ALREADYINITIALIZED"},
        {DD(10), "DDERR_CANNOTATTACHSURFACE"},
        {DD(145), "DDERR_INVALIDPIXELFORMAT"},
        {DD(150), "DDERR_INVALIDRECT"},
        {DD(430), "DDERR_SURFACEBUSY"},
        {DD(450), "DDERR_SURFACELOST"},
        {DD(584), "DDERR_NOTLOCKED"},
        {DD(690), "DDERR_MOREDATA"},
        {DD(699), "DDERR_DEVICEDOESNTOWNSURFACE"},
        // Direct3D.
        {DD(700), "D3DERR_BADMAJORVERSION"},
        {DD(738), "D3DERR_TEXTURE_BADSIZE"},
        {DD(2048), "D3DERR_INVALIDVERTEXFORMAT"},
        {DD(2102), "D3DERR_NOTINBEGINSTATEBLOCK"},
        // DirectSound.
        {DS(10), "DSERR_ALLOCATED"},
        {DS(30), "DSERR_CONTROLUNAVAIL"},
        {DS(150), "DSERR_BUFFERLOST"},
        {DS(170), "DSERR_UNINITIALIZED"},
    };
    // The code is streamed in hex on failure so the failing case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(DirectXResultName(static_cast<int32_t>(c.code)), c.name) << std::hex << c.code;
}

TEST(DirectXResultName, UnnamedCodesInLowerCaseHex)
{
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "0"}, {1, "1"}, {0x8876FFFFu, "8876ffff"}, {DD(701 + 1000), "887606a5"}, {0xDEADBEEFu, "deadbeef"},
        // A name the headers have but the lookup does not list.
        {DD(710), "887602c6"}, // D3DERR_EXECUTE_CREATE_FAILED
    };
    // DD(701 + 1000) is 0x88760000 | 1701, and 1701 is 0x6A5, giving 887606a5 with no leading
    // zeros or 0x prefix.
    for (const auto& c : cases)
        EXPECT_EQ(DirectXResultName(static_cast<int32_t>(c.code)), c.text) << std::hex << c.code;
}

TEST(DirectXResultName, EveryNamedCodeHasItsOwnName)
{
    // The lookup's own count, which the scan below must reach.
    EXPECT_EQ(DirectXResultNameCount(), 193);
    // Scan the three facilities and the generic codes: every code with a name
    // has a different one, and there are exactly 193 of them.
    std::set<std::string> names;
    int named = 0;
    auto look = [&](uint32_t code) {
        std::string name = DirectXResultName(static_cast<int32_t>(code));
        char hex[16];
        // The fallback text for this code; any result that differs from it is a name.
        std::snprintf(hex, sizeof(hex), "%x", code);
        if (name != hex) {
            ++named;
            names.insert(name);
            EXPECT_TRUE(name.rfind("DDERR_", 0) == 0 || name.rfind("D3DERR_", 0) == 0 ||
                        name.rfind("DSERR_", 0) == 0 || name == "E_OUTOFMEMORY")
                << name;
        }
    };
    // All 65536 low halves of both facilities, 131072 lookups in all.
    for (uint32_t code = 0; code < 0x10000; ++code) {
        look(0x88760000u | code);
        look(0x88780000u | code);
    }
    for (uint32_t code : {0x80004001u, 0x80004002u, 0x80004005u, 0x80040110u, 0x800401F0u, 0x8007000Eu, 0x80070057u})
        look(code);
    // Both counts reach 193 only if no two codes share a name and the lookup lists nothing outside
    // the scanned codes.
    EXPECT_EQ(named, 193);
    EXPECT_EQ(names.size(), 193u);
}

} // namespace
