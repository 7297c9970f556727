# Each module image run as a program says it needs its host and exits with 8.
dir=$(dirname "$KX")
for image in kxbuild kxlook kxdump kxtest; do
  "$dir/$image" some arguments | cat -A
  echo "$image exit ${PIPESTATUS[0]}"
done
