#!/bin/sh
# The headers comment with plain "//"; Doxygen reads "///". A comment line of
# its own documents what follows it; a comment after code documents that code.
# Section rules ("// ---- sound ----") stay plain: they title a group, they do
# not describe the member below them.
#
# The reference is the public face: the protected and private parts of a class
# (loop, demo and display machinery a game never calls) are wrapped in
# \cond ... \endcond, so Doxygen neither shows them nor asks for their
# comments. Every line keeps its number, so warnings point at the header.
awk '
function indent(s) { match(s, /^[ \t]*/); return RLENGTH }
{
    line = $0
    n = indent(line)
    # A class or struct body opens: "class X ... {" or "class X ..." with the
    # brace on a later line. Forward declarations and one-line bodies do not.
    if (line ~ /^[ \t]*(template[ \t]*<.*>[ \t]*)?(class|struct)[ \t]+[A-Za-z_]/ && line !~ /;[ \t]*(\/\/.*)?$/ && line !~ /}/) {
        depth++
        cindent[depth] = n
        # Inside a hidden part, a nested class is hidden with it.
        inert[depth] = (depth > 1 && (hidden[depth - 1] || inert[depth - 1]))
        hidden[depth] = 0
    } else if (depth > 0 && n == cindent[depth] && line ~ /^[ \t]*(public|protected|private)[ \t]*:/) {
        if (!inert[depth]) {
            if (line ~ /^[ \t]*public/) {
                if (hidden[depth]) { line = "/** \\endcond */ " line; hidden[depth] = 0 }
            } else if (!hidden[depth]) {
                line = line " /** \\cond */"
                hidden[depth] = 1
            }
        }
    } else if (depth > 0 && n == cindent[depth] && line ~ /^[ \t]*}/) {
        if (hidden[depth] && !inert[depth]) line = "/** \\endcond */ " line
        depth--
    }
    print line
}' "$1" |
sed -e '/^[[:space:]]*\/\/ ----.*----[[:space:]]*$/b' \
    -e 's|^\([[:space:]]*\)// |\1/// |' -e 's|^\([[:space:]]*\)//$|\1///|' \
    -e 's|\([;{,]\)[[:space:]]*// |\1 ///< |' -e 's|{}[[:space:]]*// |{} ///< |'
