# Lines are never cut: a 1 MiB line of words and a 100 MB line without a
# line feed come out whole.
i=0; while [ $i -lt 65536 ]; do printf "abc def ghi jkl "; i=$((i + 1)); done > mib.txt
printf "\n" >> mib.txt
$KSMEND mib.txt out.txt && cmp mib.txt out.txt && wc -c < out.txt
head -c 100000000 /dev/zero | tr "\000" "x" > big.txt
$KSMEND big.txt out.txt && cmp big.txt out.txt && echo same
