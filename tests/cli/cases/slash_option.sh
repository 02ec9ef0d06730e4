printf "x9Gx2w==\n" | $KSMEND /b
