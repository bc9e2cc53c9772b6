// Charts of the kavro viewer page. The side panel gets one button per satellite; the satellite
// on show gets one chart per series, each with a link above the charts and its own reset-zoom
// and zoom-mode buttons, over the animated background.
//
// Reads the literals written into the page before this script: viewMode ('obsRinexView' or
// 'QCView'), allData (satellite -> series -> points) and, in the QC view, allSlipData (the
// same shape, holding the cycle-slip points).
(function () {
  'use strict';

  // The time texts of the data carry no zone: they are the data's own clock (GPS time). Read
  // and print them as UTC, so that every browser time zone shows the same clock times and a
  // daylight-saving change of the browser's zone neither folds nor stretches the axis. This
  // replaces the moment adapter's local-time reading with the same operations in UTC.
  Chart._adapters._date.override({
    parse: function (value, format) {
      if (value === null || value === undefined) {
        return null;
      }
      let m;
      if (typeof value === 'string' && typeof format === 'string') {
        m = moment.utc(value, format);
      } else if (moment.isMoment(value)) {
        m = value.clone().utc();
      } else {
        m = moment.utc(value);
      }
      return m.isValid() ? m.valueOf() : null;
    },
    format: function (time, format) {
      return moment.utc(time).format(format);
    },
    add: function (time, amount, unit) {
      return moment.utc(time).add(amount, unit).valueOf();
    },
    diff: function (max, min, unit) {
      return moment.utc(max).diff(moment.utc(min), unit);
    },
    startOf: function (time, unit, weekday) {
      const m = moment.utc(time);
      if (unit === 'isoWeek') {
        const day = Math.trunc(Math.min(Math.max(0, weekday), 6));
        return m.isoWeekday(day).startOf('day').valueOf();
      }
      return m.startOf(unit).valueOf();
    },
    endOf: function (time, unit) {
      return moment.utc(time).endOf(unit).valueOf();
    },
  });

  const kSeriesColour = 'rgb(75, 192, 192)';
  const kSlipColour = 'rgb(255, 140, 0)';
  const kElevationColour = 'rgb(192, 192, 192)';

  // What is on show: the element ids of the chart areas and of their links, and the series
  // keys they draw. Switching satellite replaces all three.
  let shownCharts = [];
  let shownLinks = [];
  let shownKeys = [];

  function timeAxis() {
    return {
      type: 'time',
      time: {
        unit: 'hour',
        displayFormats: { hour: 'HH:mm', minute: 'HH:mm', second: 'HH:mm:ss' },
        tooltipFormat: 'YYYY/MM/DD HH:mm:ss',
      },
    };
  }

  function zoomOptions() {
    return {
      zoom: {
        wheel: { enabled: true },
        pinch: { enabled: true },
        drag: { enabled: true },
        mode: 'x',
      },
      pan: { enabled: true, mode: 'xy', modifierKey: 'ctrl' },
    };
  }

  // What both views share; plugins and scales are completed by each view.
  function commonOptions() {
    return {
      maintainAspectRatio: false,
      transitions: {
        zoom: { animation: { duration: 1000, easing: 'easeOutCubic' } },
      },
      elements: { line: { tension: 0.1, fill: false } },
      plugins: { zoom: zoomOptions() },
    };
  }

  function rinexConfig(sat, code) {
    const options = commonOptions();
    options.interaction = { mode: 'x', intersect: true };
    options.scales = { x: timeAxis() };
    return {
      type: 'line',
      data: {
        datasets: [
          {
            label: 'PRN: ' + sat + ' (Code:' + code + ')',
            data: allData[sat][code],
            borderColor: kSeriesColour,
            backgroundColor: kSeriesColour,
            tension: 0.1,
            fill: false,
          },
        ],
      },
      options: options,
    };
  }

  function slipPoints(sat, type) {
    if (typeof allSlipData === 'undefined') {
      return [];
    }
    const bySat = allSlipData[sat];
    return bySat && bySat[type] ? bySat[type] : [];
  }

  function qcConfig(sat, type) {
    const points = allData[sat][type];
    const options = commonOptions();
    options.interaction = { mode: 'nearest', intersect: true };
    options.scales = {
      x: timeAxis(),
      y: { type: 'linear', position: 'left' },
      y1: { type: 'linear', position: 'right', min: 0, max: 90, grid: { display: false } },
    };
    options.plugins.title = { display: true, text: 'QC type: ' + type, padding: { top: 5, bottom: 5 } };
    options.plugins.tooltip = {
      callbacks: {
        label: function (item) {
          return item.formattedValue + ' (az: ' + item.raw.az + ', el: ' + item.raw.el + ')';
        },
      },
    };
    return {
      type: 'line',
      data: {
        datasets: [
          {
            type: 'bubble',
            label: 'Cycle Slip (' + type + ')',
            data: slipPoints(sat, type),
            radius: 6,
            borderColor: kSlipColour,
            backgroundColor: kSlipColour,
            yAxisID: 'y',
          },
          {
            type: 'line',
            label: 'PRN: ' + sat + ' (' + type + ')',
            data: points,
            borderColor: kSeriesColour,
            backgroundColor: kSeriesColour,
            tension: 0.1,
            fill: false,
            yAxisID: 'y',
          },
          {
            type: 'line',
            label: 'Elevation',
            data: points,
            parsing: { yAxisKey: 'el' },
            borderColor: kElevationColour,
            backgroundColor: kElevationColour,
            tension: 0.1,
            fill: false,
            yAxisID: 'y1',
          },
        ],
      },
      options: options,
    };
  }

  function chartConfig(sat, key) {
    return viewMode === 'QCView' ? qcConfig(sat, key) : rinexConfig(sat, key);
  }

  // One chart area: the canvas, then "reset zoom" and the zoom-mode switch.
  function addChartArea(sat, key, i) {
    const area = $('<div>', { class: 'chart-area', id: 'chart' + i });
    const canvas = $('<canvas>');
    const reset = $('<button>', { class: 'chart-area-button hover-line', type: 'button' }).text('reset zoom');
    const mode = $('<button>', { class: 'chart-area-button hover-line', type: 'button' }).text('zoom mode(x)');
    area.append(canvas, reset, mode);
    $('#charts').append(area);

    const chart = new Chart(canvas[0].getContext('2d'), chartConfig(sat, key));
    reset.on('click', function () {
      chart.resetZoom();
    });
    mode.on('click', function () {
      const zoom = chart.options.plugins.zoom.zoom;
      zoom.mode = zoom.mode === 'x' ? 'xy' : 'x';
      chart.update('none');
      mode.text('zoom mode(' + zoom.mode + ')');
    });
    shownCharts.push(area.attr('id'));
  }

  function addChartLink(key, i) {
    const link = $('<a>', {
      class: 'chart-link-button hover-line',
      id: 'link' + i,
      href: '#chart' + i,
    }).text(key);
    $('#link-to-chart-ul').append(link);
    shownLinks.push(link.attr('id'));
  }

  function showSatellite(sat) {
    console.log(shownCharts);
    for (const id of shownCharts) {
      const canvas = $('#' + id + ' canvas')[0];
      const chart = canvas ? Chart.getChart(canvas) : undefined;
      if (chart) {
        chart.destroy();
      }
      $('#' + id).remove();
    }
    for (const id of shownLinks) {
      $('#' + id).remove();
    }
    shownCharts = [];
    shownLinks = [];
    shownKeys = Object.keys(allData[sat]);
    shownKeys.forEach(function (key, i) {
      addChartArea(sat, key, i);
    });
    shownKeys.forEach(function (key, i) {
      addChartLink(key, i);
    });
  }

  const satellites = Object.keys(allData);
  for (const sat of satellites) {
    const button = $('<button>', { class: 'hover-line', type: 'button' }).text(sat);
    button.on('click', function () {
      console.log('pushed: ' + sat);
      showSatellite(sat);
    });
    $('#g-nav-list').append(button);
  }
  // A page with no satellite (everything was selected away) keeps its empty chart section.
  if (satellites.length > 0) {
    showSatellite(satellites[0]);
  }

  particlesJS('particles-js', {
    particles: {
      number: { value: 38, density: { enable: true, value_area: 800 } },
      color: { value: '#11a0ad' },
      shape: {
        type: 'polygon',
        stroke: { width: 0, color: '#000000' },
        polygon: { nb_sides: 3 },
      },
      opacity: {
        value: 0.664994832269074,
        random: false,
        anim: { enable: true, speed: 2.2722661797524872, opacity_min: 0.08115236356258881, sync: false },
      },
      size: { value: 3, random: true, anim: { enable: false, speed: 40, size_min: 0.1, sync: false } },
      line_linked: { enable: true, distance: 150, color: '#11a0ad', opacity: 0.6, width: 1 },
      move: {
        enable: true,
        speed: 6,
        direction: 'none',
        random: false,
        straight: false,
        out_mode: 'out',
        bounce: false,
        attract: { enable: false, rotateX: 600, rotateY: 1200 },
      },
    },
    interactivity: {
      detect_on: 'canvas',
      events: {
        onhover: { enable: false, mode: 'repulse' },
        onclick: { enable: false, mode: 'push' },
        resize: true,
      },
    },
    retina_detect: true,
  });
})();
