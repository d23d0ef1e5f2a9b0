#!/bin/sh
# The headers comment with plain "//"; Doxygen reads "///". A comment line of
# its own documents what follows it; a comment after code documents that code.
sed -e 's|^\([[:space:]]*\)// |\1/// |' -e 's|^\([[:space:]]*\)//$|\1///|' \
    -e 's|\([;{,]\)[[:space:]]*// |\1 ///< |' "$1"
