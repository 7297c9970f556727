# Files that are not module images, beside the invalid images the build made.
cp "$(dirname "$KX")"/testimages/* .
printf 'not an image at all\n' >text
: >empty
mkdir adir
