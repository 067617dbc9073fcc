// Start-up: the one listener for the loaded document, and the window's and keyboard's.
'use strict';

document.addEventListener('DOMContentLoaded', function () {
  initSlideshow();
  checkAuthInputs();
  fitPageToWindow();
  restoreSignInAddress();
  restoreSession();
  restoreNews();
  offerReportAfterCrash();
  askAboutCrashReports();
});
window.addEventListener('resize', fitPageToWindow);
document.addEventListener('keydown', handleKeyboard);
