$KSMEND -b -b
