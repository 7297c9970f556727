"$KX" check ix
