# kx find reads infix queries as well as the module's postfix: each infix
# form gives the pages of the postfix query that means the same; queries the
# module cannot take in one call are answered by several, combined by kx, and
# checked against page sets computed here from the text; stop words and
# demoted words are left out with a note; malformed queries are refused.
source "$KX_GOLDEN_DIR/lib.bash"

{
  printf 'David and Goliath\nin the valley\f'
  printf 'Saul sent David\ndon'"'"'t fear\f'
  printf 'The Philistine Goliath fell\ne-mail free-format\f'
  printf 'Saul and the Philistines\f'
  printf 'c++ utf-8 lamb lion\f'
  printf 'David harp; baptized in Jordan\f'
  printf 'baptize baptism Jordan river\f'
  printf 'Lion of Judah, lamb of God, David'
} >doc.txt
printf 'the\nand\nof\nin\n' >stop.txt
"$KX" build idx doc.txt --stop stop.txt >/dev/null

# The pages on which a word (or with a trailing *, every word beginning so)
# occurs, by the module's word rules, one a line, sorted as text for comm.
pages() {
  awk -v RS='\f' -v w="$1" '{
    n = split(tolower($0), t, /[^a-z0-9`]+/)
    for (i = 1; i <= n; i++) {
      if (length(t[i]) < 2) continue
      if (w ~ /\*$/ ? index(t[i], substr(w, 1, length(w) - 1)) == 1 : t[i] == w) { print NR; break }
    }
  }' doc.txt | sort
}
and() { comm -12 <(echo "$1") <(echo "$2") | sed '/^$/d'; }
or() { printf '%s\n%s\n' "$1" "$2" | sed '/^$/d' | sort -u; }
not() { comm -23 <(echo "$1") <(echo "$2") | sed '/^$/d'; }
line() { sort -n | tr '\n' ' ' | sed 's/ $//'; }

echo "== infix and the postfix query that means the same"
while IFS='=' read -r infix postfix; do
  got=$("$KX" find idx "$infix" 2>&1)
  want=$("$KX" find idx "$postfix" 2>&1)
  printf '%-36s %-28s %s' "$infix" "$postfix" "$got"
  [ "$got" = "$want" ] || printf '   DIFFERENT from postfix: %s' "$want"
  echo
done <<'EOF'
david goliath=david goliath &
David   AND  GOLIATH=david goliath &
david OR saul=david saul |
david NOT goliath=david goliath ~
david AND NOT goliath=david goliath ~
baptiz*=baptiz... baptiz... &
baptiz...=baptiz... baptiz... &
baptiz* jordan=baptiz... jordan &
saul (david OR philistines)=david philistines | saul &
(david OR saul) NOT goliath=david saul | goliath ~
david NOT (goliath OR saul)=david goliath ~ saul ~
lamb OR lion david=lion david & lamb |
lamb OR (lion NOT david)=lion david ~ lamb |
((david))=david david &
don't=don don &
e-mail=mail mail &
free-format=free format &
utf-8 lamb=utf lamb &
david or saul=david or & saul &
EOF

echo "== the postfix each one runs"
for q in 'david goliath' 'saul (david OR philistines)' 'david NOT (goliath OR saul)' \
  'lamb OR lion david' "don't fear*" 'Goliath e-mail'; do
  printf '%-30s ' "$q"
  "$KX" find idx "$q" --explain
done

echo "== several module calls, against page sets computed from the text"
david=$(pages david) saul=$(pages saul) goliath=$(pages goliath)
philistines=$(pages philistines) lamb=$(pages lamb) lion=$(pages lion) jordan=$(pages jordan)
check() {
  local query=$1 want
  want=$(echo "$2" | line)
  kx find idx "$query" --explain
  got=$("$KX" find idx "$query")
  echo "$query: kx $got, model $want$([ "$got" = "$want" ] || echo '   DIFFERENT')"
}
check '(david OR saul) AND (goliath OR philistines)' \
  "$(and "$(or "$david" "$saul")" "$(or "$goliath" "$philistines")")"
check '(david goliath) OR (saul philistines) OR lamb' \
  "$(or "$(or "$(and "$david" "$goliath")" "$(and "$saul" "$philistines")")" "$lamb")"
check '(lamb OR lion OR jordan) NOT (david goliath)' \
  "$(not "$(or "$(or "$lamb" "$lion")" "$jordan")" "$(and "$david" "$goliath")")"
check '(baptiz* OR saul) (jordan OR philistines) david' \
  "$(and "$(and "$(or "$(pages 'baptiz*')" "$saul")" "$(or "$jordan" "$philistines")")" "$david")"
# More operands than the module's 39 tokens hold: 21 words in two calls.
check "$(printf 'david %.0s' $(seq 20)) lamb" "$(and "$david" "$lamb")"

echo "== stop words and demoted words are left out, with a note"
kx find idx 'the goliath the'
kx find idx 'goliath the &'
kx find idx 'baptiz... the & jordan &' --explain
kx find idx 'the OR saul'
kx find idx 'the AND'
kx find idx 'c++'
awk 'BEGIN { for (i = 1; i <= 2600; i++) { if (i > 1) printf "\f"; printf "lord %s%s\n", i % 2 ? "odd" : "even", i % 1000 ? "" : " thousand" } }' >lords.txt
"$KX" build lords lords.txt --stop stop.txt >/dev/null
# A later build in the same directory rewrites KSTOP.ERR: lords keeps its own.
"$KX" build idx doc.txt --stop stop.txt --replace >/dev/null
kx find lords 'the lord thousand'
kx find lords 'thousand lord & the &'
kx find lords 'lord OR the'

echo "== refused, with the reason"
for q in 'NOT david' '(NOT david)' 'david OR NOT saul' 'david AND' 'OR david' 'david OR' \
  '(david' 'david)' '( )' 'david ( ) saul' '*' '...' 'abcdefghijklmnopqrstuvwxyz1234*'; do
  printf '%s => ' "$q"
  kx find idx "$q" | tr '\n' ' '
  echo
done
