printf "=C7=D1 =\n=B1=DB\nnext\n" | $KSMEND
