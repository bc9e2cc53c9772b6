// Page behaviour of the kavro viewer: back to the top, the side panel with the satellite
// buttons, and the loading screen that leaves once the page has loaded.
(function () {
  'use strict';

  $('#page-top').on('click', function () {
    $('body, html').animate({ scrollTop: 0 }, 100);
    return false;
  });

  $('.openbtn').on('click', function () {
    $(this).toggleClass('active');
    $('#g-nav').toggleClass('panelactive');
    $('#g-nav li').toggleClass('smooth');
  });

  $(window).on('load', function () {
    const bar = new ProgressBar.Line('#splash_text', {
      easing: 'easeInOut',
      duration: 1000,
      strokeWidth: 0.2,
      color: '#00b7b8',
      trailWidth: 0.2,
      trailColor: '#ccc',
      text: {
        style: {
          position: 'absolute',
          left: '50%',
          top: '-30px',
          padding: '0',
          margin: '0',
          transform: 'translateX(-50%)',
          'font-size': '1rem',
          color: '#00b7b8',
        },
        autoStyleContainer: false,
      },
      step: function (state, line) {
        line.setText(Math.round(line.value() * 100) + ' %');
      },
    });
    bar.animate(1.0, function () {
      $('#splash').delay(500).fadeOut(800, function () {
        $('body').addClass('appear');
      });
    });
  });
})();
