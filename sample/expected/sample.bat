ngc samp_002
ngml sample
