i=0; while [ $i -lt 65536 ]; do printf "abc def ghi jkl "; i=$((i + 1)); done > in.txt
printf "\n" >> in.txt
$KSMEND in.txt out.txt && cmp in.txt out.txt && wc -c < out.txt
