printf "" | $KSMEND
