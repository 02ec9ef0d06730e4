# --nomsb=model reads stripped Hangul by the language model under -a and
# -7, and changes nothing without them; --nomsb=rules is the default. The
# output is shown in UTF-8.
printf ':80m<-4B 3;@O1nAv :83; AV=C1b 9Y6x4O4Y\nHe said the meeting was at 12:30.\n' > in.txt
for options in "-a --nomsb=model" "-7 --nomsb=model" "--nomsb=model" "-a --nomsb=rules" "-a"; do
  echo "$options:"
  $KSMEND $options --utf8 in.txt
done
