printf "=C7=D1=B1=DB\nhello\n" | $KSMEND
