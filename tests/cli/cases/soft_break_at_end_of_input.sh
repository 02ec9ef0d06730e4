printf "=41=42 =\n" | $KSMEND
